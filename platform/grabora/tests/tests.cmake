# The library's tests load the driver module with the simulated camera in-process, as the capture host
# does, and start a device host of their own; the test program exports the platform to the module.
if(KV_TESTS AND TARGET platform_grabora_tests)
  kv_com_host(platform_grabora_tests LIBS platform_grabora platform_ksproxy platform_com platform_user platform_gdi
              platform_qwikit platform_win32 platform_camera platform_usb platform_ks platform_kernel platform_base)
  add_dependencies(platform_grabora_tests kovrid kvdevhost)
  target_compile_definitions(platform_grabora_tests PRIVATE KV_KOVRID_MODULE="$<TARGET_FILE:kovrid>"
                             KV_DEVHOST="$<TARGET_FILE:kvdevhost>")
endif()
