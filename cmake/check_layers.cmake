# Fails when a source file includes what its folder must not use.
#
# The direction is one way: the logic folders see only the interfaces in
# platform/ and the logic folders below them (text, config, console, serial,
# receive, views, automation, core, bottom first); the interfaces include
# nothing but each other; each folder of
# the host layer uses only the folders below it; the POSIX wiring at the top
# may use all of them. The logic folders and platform/ also include no
# operating-system header. Run as: cmake -DROOT=<source dir> -P this file.

# The logic, bottom first: each folder uses only the folders below it (a
# higher folder registers its handlers with a lower one's lists).
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(logic text config console serial receive views automation core)
set(below platform sjis_table.inc)
foreach(folder ${logic})
  set(allowed_${folder} ${folder} ${below})
  list(APPEND below ${folder})
endforeach()
set(allowed_platform platform)
set(allowed_charset charset platform)
set(allowed_terminal terminal charset platform)
set(allowed_machine machine terminal charset platform)
set(allowed_line line platform)
# The simulated host's chat is pure: itself and the Shift-JIS literals.
set(allowed_host host text/sjis_literal.h)
set(allowed_host/serve host/serve host line platform text/sjis_literal.h)
set(allowed_posix posix machine terminal line host/serve host charset platform core)
set(allowed_tools)
set(folders ${logic} platform charset terminal machine line host host/serve posix tools)

# System headers that only the host layer may include.
set(system_headers unistd.h termios.h poll.h fcntl.h iconv.h langinfo.h signal.h pthread.h
    netdb.h dirent.h dlfcn.h pty.h)

set(failures "")
foreach(folder ${folders})
  file(GLOB sources ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    file(RELATIVE_PATH name ${ROOT} ${source})
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(target ${CMAKE_MATCH_1})
        set(ok FALSE)
        foreach(prefix ${allowed_${folder}})
          if(target STREQUAL prefix)
            set(ok TRUE)
          else()
            string(LENGTH "${prefix}/" n)
            string(SUBSTRING "${target}" 0 ${n} head)
            get_filename_component(target_dir ${target} DIRECTORY)
            if(head STREQUAL "${prefix}/" AND (target_dir STREQUAL prefix OR NOT prefix STREQUAL "host"))
              set(ok TRUE)
            endif()
          endif()
        endforeach()
        if(NOT ok)
          string(APPEND failures "  ${name}: ${target} is not for ${folder}/\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(target ${CMAKE_MATCH_1})
        list(FIND logic ${folder} is_logic)
        if(is_logic GREATER -1 OR folder STREQUAL "platform")
          list(FIND system_headers ${target} listed)
          if(listed GREATER -1 OR target MATCHES "^(sys|netinet|arpa)/")
            string(APPEND failures "  ${name}: <${target}> is the host layer's\n")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the direction of the layers:\n${failures}")
endif()
