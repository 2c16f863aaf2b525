# Copies SOURCE to DEST unless DEST exists: the example configuration is put
# beside the built program for a first run, and a user's own is never touched.
if(NOT EXISTS "${DEST}")
  file(COPY_FILE "${SOURCE}" "${DEST}")
  message(STATUS "Example configuration put at ${DEST}")
endif()
