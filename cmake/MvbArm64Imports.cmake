# mvb_arm64_import_libraries(<def-folder> <out-folder> <out-var>)
# Makes an import library lib<name>.a in <out-folder> from each <name>.def in
# <def-folder>, as the mingw-w64 SDK has none for ARM64, and sets <out-var> to
# their paths. Made at configure time; a changed list configures again.
function(mvb_arm64_import_libraries def_folder out_folder out_var)
  file(MAKE_DIRECTORY "${out_folder}")
  file(GLOB defs "${def_folder}/*.def")
  set(libraries "")
  foreach(def IN LISTS defs)
    get_filename_component(name "${def}" NAME_WE)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def}")
    execute_process(COMMAND ${MVB_DLLTOOL} -m arm64 -d "${def}" -l "${out_folder}/lib${name}.a"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${MVB_DLLTOOL} failed on ${def}")
    endif()
    list(APPEND libraries "${out_folder}/lib${name}.a")
  endforeach()
  set(${out_var} "${libraries}" PARENT_SCOPE)
endfunction()
