# The program's data beside it in bin/: the skins in "UI", the about picture Splash.bmp, the resource libraries' bundles, the version record.
file(GLOB hubvane_skins CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/skins/*.lui)
# The corner masks of the window shapes and the close button, bitmap resources of OHubvaneRes by their file names.
set(hubvane_bitmaps)
set(hubvane_bitmap_args)
foreach(id 103 104 107 108 110 111 112 113 118 119 123)
  list(APPEND hubvane_bitmaps ${CMAKE_CURRENT_SOURCE_DIR}/res/bitmaps/${id}.bmp)
  list(APPEND hubvane_bitmap_args ${id}=${CMAKE_CURRENT_SOURCE_DIR}/res/bitmaps/${id}.bmp)
endforeach()
set(hubvane_outputs)
foreach(skin IN LISTS hubvane_skins)
  get_filename_component(name ${skin} NAME)
  list(APPEND hubvane_outputs ${KV_BIN_DIR}/UI/${name})
endforeach()
# The drop-down button's layered picture (faces, the margin that stretches, icons), drawn by the compiler.
list(APPEND hubvane_outputs ${KV_BIN_DIR}/UI/butn_popup.lui)
add_custom_command(
  OUTPUT ${hubvane_outputs} ${KV_BIN_DIR}/OHubvaneRes.res ${KV_BIN_DIR}/Res_DLL.res
  COMMAND $<TARGET_FILE:glimfold_skinc> check ${hubvane_skins}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_BIN_DIR}/UI
  COMMAND ${CMAKE_COMMAND} -E copy ${hubvane_skins} ${KV_BIN_DIR}/UI/
  COMMAND $<TARGET_FILE:glimfold_skinc> layers ${KV_BIN_DIR}/UI/butn_popup.lui 30 20
          "rado~normal@0,0,30,20=#E4E8F0:=" "rado~push@0,0,30,20=#A0A8C0:=" "margin@4,5,20,8=#FF00FF:"
          "icon~normal@0,0,9,7=#E4E8F0:v" "icon~push@0,0,9,7=#A0A8C0:v"
  COMMAND $<TARGET_FILE:glimfold_skinc> strings ${KV_BIN_DIR}/OHubvaneRes.res
          ${CMAKE_CURRENT_SOURCE_DIR}/res/OHubvaneRes.txt ${hubvane_bitmap_args}
  COMMAND $<TARGET_FILE:glimfold_skinc> strings ${KV_BIN_DIR}/Res_DLL.res
          ${CMAKE_CURRENT_SOURCE_DIR}/res/Res_DLL.txt
  DEPENDS ${hubvane_skins} ${hubvane_bitmaps} ${CMAKE_CURRENT_SOURCE_DIR}/res/OHubvaneRes.txt ${CMAKE_CURRENT_SOURCE_DIR}/res/Res_DLL.txt
          glimfold_skinc
  COMMENT "Skins and resource texts of OrvaneHubvane")
# The about window's picture, 24-bit.
add_custom_command(
  OUTPUT ${KV_BIN_DIR}/Splash.bmp
  COMMAND $<TARGET_FILE:glimfold_skinc> picture ${KV_BIN_DIR}/Splash.bmp 400 260 "#2C3E5E" "Orvane Hubvane" "#F4F6FA"
  DEPENDS glimfold_skinc
  COMMENT "Splash.bmp of OrvaneHubvane" VERBATIM)
# The help file, compiled from our own pages (a copy of the project in the build tree keeps the sources clean).
find_program(KV_CHMCMD chmcmd REQUIRED)
file(GLOB_RECURSE hubvane_help_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/help/*)
add_custom_command(
  OUTPUT ${KV_BIN_DIR}/help.chm
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_CURRENT_BINARY_DIR}/help
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/help ${CMAKE_CURRENT_BINARY_DIR}/help
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_CURRENT_BINARY_DIR}/help ${KV_CHMCMD} help.hhp
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/help/help.chm ${KV_BIN_DIR}/help.chm
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS ${hubvane_help_sources}
  COMMENT "help.chm of OrvaneHubvane" VERBATIM)
add_custom_target(OrvaneHubvane_data DEPENDS ${hubvane_outputs} ${KV_BIN_DIR}/OHubvaneRes.res ${KV_BIN_DIR}/Splash.bmp
                                             ${KV_BIN_DIR}/help.chm)
add_dependencies(OrvaneHubvane OrvaneHubvane_data)
# The program's version record, as the sidecar the version queries read beside it.
set(hubvane_version "[Version]
FileVersion=1.0.0.79
ProductVersion=1.0.0.79
Translation=0409 04b0
[040904b0]
CompanyName=Lumora
FileDescription=Orvane Hubvane
FileVersion=1.0.0.79
OriginalFilename=OrvaneHubvane.exe
ProductName=Orvane Hubvane
ProductVersion=1.0.0.79
")
file(GENERATE OUTPUT "$<TARGET_FILE:OrvaneHubvane>.version" CONTENT "${hubvane_version}")
if(TARGET app_shell_tests)
  # The tests stand for the program: the same version record and data beside them, in bin/.
  set_target_properties(app_shell_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KV_BIN_DIR})
  file(GENERATE OUTPUT "$<TARGET_FILE:app_shell_tests>.version" CONTENT "${hubvane_version}")
  add_dependencies(app_shell_tests OrvaneHubvane_data OrvaneHubvane)
  target_compile_definitions(app_shell_tests PRIVATE KV_HUBVANE="$<TARGET_FILE:OrvaneHubvane>"
                             KV_HUBVANE_DATA="${KV_BIN_DIR}")
endif()
if(TARGET app_shell_util_tests)
  file(GENERATE OUTPUT "$<TARGET_FILE:app_shell_util_tests>.version" CONTENT "${hubvane_version}")
endif()
