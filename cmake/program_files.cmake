# The wizard's program folder: its pictures, drawn at build time by varrow-art, and the help and
# start pages under web/. The Qt and the Win32 wizard both lay them out with these.

# Draws the pictures into PROGRAM_DIR/SetupData with the varrow-art program ART (a path or a
# generator expression); OUT_VAR receives the files made.
function(varrow_draw_art program_dir art depends out_var)
  set(art_files Setup.bmp OFF.jpg ON.jpg Check_OFF.jpg Check_ON.jpg Check_Disabled.jpg config.jpg printer.jpg
      help.jpg tree.bmp elements.bmp varrow.png)
  list(TRANSFORM art_files PREPEND ${program_dir}/SetupData/ OUTPUT_VARIABLE outputs)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${program_dir}/SetupData
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ${art} ${program_dir}/SetupData
    DEPENDS ${depends}
    COMMENT "Drawing the wizard's pictures")
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# Copies everything under web/ into PROGRAM_DIR/web; OUT_VAR receives the files made.
function(varrow_copy_web program_dir out_var)
  file(GLOB_RECURSE pages CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/web ${CMAKE_SOURCE_DIR}/web/*)
  set(outputs)
  foreach(name IN LISTS pages)
    add_custom_command(
      OUTPUT ${program_dir}/web/${name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/web/${name} ${program_dir}/web/${name}
      DEPENDS ${CMAKE_SOURCE_DIR}/web/${name})
    list(APPEND outputs ${program_dir}/web/${name})
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
