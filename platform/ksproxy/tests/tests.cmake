# The proxy's tests load the driver module with the simulated camera, as the capture host does, and a
# plug-in module; the test program exports the platform to both.
if(KV_TESTS AND TARGET platform_ksproxy_tests)
  kv_com_server(kv_ksproxy_test_plugin SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/plugin/test_plugin.cpp)
  kv_local_output(kv_ksproxy_test_plugin)
  kv_platform_host(platform_ksproxy_tests USES platform_ksproxy platform_camera)
  add_dependencies(platform_ksproxy_tests kv_ksproxy_test_plugin kovrid)
  target_compile_definitions(platform_ksproxy_tests PRIVATE
    KV_KSPROXY_TEST_PLUGIN="$<TARGET_FILE:kv_ksproxy_test_plugin>" KV_KOVRID_MODULE="$<TARGET_FILE:kovrid>")
endif()
