# The programs of bin/: each starts from there (--help; Postrel.exe with a missing job file), and the
# modules and data they load lie beside them.
set(kv_bin_programs kovrid OrvaneHubvane kvcapture kvdevhost kvelement kvmedia kvpages kvpix Dockel)
foreach(program IN LISTS kv_bin_programs)
  if(TARGET ${program})
    kv_cli_test(bin.${program}.help PASS "[Uu]sage" COMMAND ${KV_BIN_DIR}/${program} --help)
  endif()
endforeach()
if(TARGET regsvr32)
  kv_cli_test(bin.regsvr32.usage PASS "usage: regsvr32" COMMAND ${KV_BIN_DIR}/regsvr32)
endif()
if(TARGET Postrel)
  # A job file that is not there sends nothing and ends the program quietly (exit code 0), traced or not.
  kv_cli_test(bin.Postrel.missing-job FAIL "SEND|error" PROPERTIES ENVIRONMENT KV_TRACE=1
              COMMAND ${KV_BIN_DIR}/Postrel.exe ${CMAKE_CURRENT_BINARY_DIR}/no-such-job.ini)
endif()
set(kv_bin_files kovrid.so PixCapture.so Oplix.so Oplix.so.version Gainmeter.so Kinetra.so Spectrel.so
    Tessaly.RTM OrvaneHubvane.version OHubvaneRes.res Res_DLL.res Splash.bmp UI)
kv_cli_test(bin.modules-and-data PASS "all present"
            COMMAND ${CMAKE_COMMAND} -DDIR=${KV_BIN_DIR} "-DFILES=${kv_bin_files}"
                    -P ${PROJECT_SOURCE_DIR}/cmake/check_files.cmake)
