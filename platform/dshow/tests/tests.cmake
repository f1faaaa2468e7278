# The capture filter's tests load the driver module with the simulated camera, as the capture host
# does, or start a device host of their own; the test program exports the platform to the module.
if(KV_TESTS AND TARGET platform_dshow_tests)
  kv_com_host(platform_dshow_tests LIBS platform_dshow platform_audio platform_user platform_ddraw platform_gdi platform_com platform_ksproxy platform_ks
              platform_win32 platform_camera platform_usb platform_kernel platform_base)
  add_dependencies(platform_dshow_tests kovrid kvdevhost)
  target_compile_definitions(platform_dshow_tests PRIVATE KV_KOVRID_MODULE="$<TARGET_FILE:kovrid>"
                             KV_DEVHOST="$<TARGET_FILE:kvdevhost>")
endif()
