# The test server module, and the test program as a host that exports the platform to it.
if(KV_TESTS AND TARGET platform_com_tests)
  kv_com_server(kv_com_test_server SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/server/test_server.cpp)
  kv_local_output(kv_com_test_server)
  kv_platform_host(platform_com_tests USES platform_com)
  add_dependencies(platform_com_tests kv_com_test_server)
  target_compile_definitions(platform_com_tests PRIVATE KV_COM_TEST_SERVER="$<TARGET_FILE:kv_com_test_server>")
endif()
