# The library's layers depend one way, host -> engine -> design -> support: no
# file of support/ includes anything of the other three, no file of design/
# anything of engine/ or host/ (the public headers, trieq/, included), and no file of
# engine/ anything of host/.
# Run as: cmake -DSOURCE_DIR=<source tree> -P check_layers.cmake
set(forbidden_support "design/" "engine/" "host/" "trieq/")
set(forbidden_design "engine/" "host/" "trieq/")
set(forbidden_engine "host/" "trieq/")
set(failures 0)
foreach(layer support design engine)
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
if(failures EQUAL 0)
  message(STATUS "support/, design/ and engine/ include nothing above them")
endif()
