# Converts SOURCE, UTF-8 text, to DEST in Shift-JIS (CP932) with iconv; a
# character Shift-JIS cannot hold fails the build, and DEST is written only
# once the whole text has converted.
# Run as: cmake -DSOURCE=<file> -DDEST=<file> -P this file.
get_filename_component(dest_dir "${DEST}" DIRECTORY)
file(MAKE_DIRECTORY "${dest_dir}")
execute_process(COMMAND iconv -f UTF-8 -t CP932 "${SOURCE}"
  OUTPUT_FILE "${DEST}.part" RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  file(REMOVE "${DEST}.part")
  message(FATAL_ERROR "${SOURCE} does not convert to Shift-JIS: ${error}")
endif()
file(RENAME "${DEST}.part" "${DEST}")
