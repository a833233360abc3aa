# The library's layers depend one way, host -> engine -> design -> support and
# stream -> engine -> design -> support: no file of support/ includes anything
# of the others, no file of design/ anything of engine/, host/ or stream/ (the
# public headers, trieq/, included), no file of engine/ anything of host/ or
# stream/, and host/ and stream/ (the two libraries' entries) nothing of each
# other. The host kit, hostkit/, is a host: it includes the public headers
# (trieq/, from include/) and its own, nothing of the library's folders, in
# either form of #include.
# Run as: cmake -DSOURCE_DIR=<source tree> -P check_layers.cmake
set(forbidden_support "design/" "engine/" "host/" "stream/" "trieq/")
set(forbidden_design "engine/" "host/" "stream/" "trieq/")
set(forbidden_engine "host/" "stream/" "trieq/")
set(forbidden_host "stream/" "trieq/trieq_eq.h")
set(forbidden_stream "host/" "trieq/filter_job.h" "trieq/trieq.h")
set(failures 0)
foreach(layer support design engine host stream)
  file(GLOB sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      foreach(word ${forbidden_${layer}})
        string(FIND "${line}" "\"${word}" at)
        if(NOT at EQUAL -1)
          file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
          message(SEND_ERROR "${name} reaches up from ${layer}/: ${line}")
          math(EXPR failures "${failures} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
file(GLOB_RECURSE sources "${SOURCE_DIR}/hostkit/*.h" "${SOURCE_DIR}/hostkit/*.cpp")
foreach(source ${sources})
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    foreach(word "support/" "design/" "engine/" "host/" "stream/")
      string(REGEX MATCH "[\"<]${word}" reach "${line}")
      if(reach)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        message(SEND_ERROR "${name} reaches into the library from the host kit: ${line}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures EQUAL 0)
  message(STATUS "support/, design/, engine/, host/ and stream/ include only what lies below them; hostkit/ nothing of the library but its public headers")
endif()
