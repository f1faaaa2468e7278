# The capture filter's tests load the driver module with the simulated camera, as the capture host
# does, or start a device host of their own; the test program exports the platform to the module.
if(KV_TESTS AND TARGET platform_dshow_tests)
  kv_platform_host(platform_dshow_tests USES platform_dshow platform_camera)
  add_dependencies(platform_dshow_tests kovrid kvdevhost)
  target_compile_definitions(platform_dshow_tests PRIVATE KV_KOVRID_MODULE="$<TARGET_FILE:kovrid>"
                             KV_DEVHOST="$<TARGET_FILE:kvdevhost>")
endif()
