cmake_policy(SET CMP0007 NEW)
# Writes the LV2 bundle's manifest.ttl and trieq.ttl into OUT_DIR, for the
# binary BINARY (trieq.so, trieq.dll). The parameters are those of
# plugins/core/eq_plugin.cpp, in its order; the plugin-ttl test holds the two
# to each other.
set(controls
  "low_freq|Low shelf frequency|20|20000|100|hz|log"
  "low_gain|Low shelf gain|-24|24|0|db|"
  "high_freq|High shelf frequency|20|20000|8000|hz|log"
  "high_gain|High shelf gain|-24|24|0|db|"
  "peak_freq|Peak frequency|20|20000|1000|hz|log"
  "peak_gain|Peak gain|-24|24|0|db|"
  "peak_q|Peak sharpness|1|18|2||")

set(prefixes "@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
")

function(plugin_ttl uri name channels out_var)
  set(ports "")
  set(index 0)
  foreach(c IN LISTS controls)
    string(REPLACE "|" ";" f "${c}")
    list(GET f 0 sym)
    list(GET f 1 label)
    list(GET f 2 lo)
    list(GET f 3 hi)
    list(GET f 4 def)
    list(GET f 5 unit)
    list(GET f 6 scale)
    string(APPEND ports "  [\n    a lv2:InputPort, lv2:ControlPort ;\n    lv2:index ${index} ;\n"
      "    lv2:symbol \"${sym}\" ;\n    lv2:name \"${label}\" ;\n"
      "    lv2:default ${def}.0 ;\n    lv2:minimum ${lo}.0 ;\n    lv2:maximum ${hi}.0 ")
    if(unit)
      string(APPEND ports ";\n    units:unit units:${unit} ")
    endif()
    if(scale)
      string(APPEND ports ";\n    lv2:portProperty pprops:logarithmic ")
    endif()
    string(APPEND ports "\n  ] ,\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(audio "")
  foreach(dir in out)
    foreach(ch RANGE 1 ${channels})
      if(dir STREQUAL "in")
        set(cls lv2:InputPort)
        set(label "In")
      else()
        set(cls lv2:OutputPort)
        set(label "Out")
      endif()
      string(APPEND audio "  [\n    a ${cls}, lv2:AudioPort ;\n    lv2:index ${index} ;\n"
        "    lv2:symbol \"${dir}_${ch}\" ;\n    lv2:name \"${label} ${ch}\"\n  ] ,\n")
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  string(APPEND ports "${audio}")
  string(REGEX REPLACE " ,\n$" " .\n" ports "${ports}")
  set(${out_var} "<${uri}>
  a lv2:Plugin, lv2:EQPlugin ;
  doap:name \"${name}\" ;
  doap:license <http://opensource.org/licenses/isc> ;
  lv2:optionalFeature lv2:hardRTCapable ;
  lv2:port
${ports}
" PARENT_SCOPE)
endfunction()

plugin_ttl("urn:trieq:eq:mono" "trieq (mono)" 1 mono)
plugin_ttl("urn:trieq:eq:stereo" "trieq (stereo)" 2 stereo)
file(WRITE "${OUT_DIR}/trieq.ttl" "${prefixes}\n${mono}\n${stereo}")
file(WRITE "${OUT_DIR}/manifest.ttl" "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<urn:trieq:eq:mono>
  a lv2:Plugin ;
  lv2:binary <${BINARY}> ;
  rdfs:seeAlso <trieq.ttl> .

<urn:trieq:eq:stereo>
  a lv2:Plugin ;
  lv2:binary <${BINARY}> ;
  rdfs:seeAlso <trieq.ttl> .
")
