# The suite installed into a temporary prefix and started from there (tests/installed_road.sh).
if(TARGET OrvaneHubvane AND TARGET kvdevhost AND TARGET kvcapture AND TARGET PixCapture AND TARGET Postrel
   AND TARGET regsvr32)
  set(kv_road ${CMAKE_CURRENT_SOURCE_DIR}/tests/installed_road.sh)
  foreach(case still pages other-user deb)
    kv_cli_test(Installed.${case} PASS "installed ${case} checked" FAIL "FAIL:"
                PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
                COMMAND bash ${kv_road} ${case} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  endforeach()
  # The alarm mail through the installed Postrel.exe to an SMTP peer on 127.0.0.1:25 of a private network
  # namespace.
  kv_cli_test(Installed.monitor PASS "installed monitor checked" FAIL "FAIL:" PROPERTIES TIMEOUT 900
              COMMAND unshare -rn /usr/bin/python3 ${PROJECT_SOURCE_DIR}/app/shell/tests/data/monitor_road_ns.py
                      ${PROJECT_SOURCE_DIR}/mailsender/tests/data/smtp_peer.py
                      bash ${kv_road} monitor ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
endif()
