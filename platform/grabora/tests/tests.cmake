# The library's tests load the driver module with the simulated camera in-process, as the capture host
# does, and start a device host of their own; the test program exports the platform to the module.
if(KV_TESTS AND TARGET platform_grabora_tests)
  kv_platform_host(platform_grabora_tests USES platform_grabora platform_camera)
  add_dependencies(platform_grabora_tests kovrid kvdevhost)
  target_compile_definitions(platform_grabora_tests PRIVATE KV_KOVRID_MODULE="$<TARGET_FILE:kovrid>"
                             KV_DEVHOST="$<TARGET_FILE:kvdevhost>")
endif()
