# A library with a public C header: built from the given sources with only the calls marked
# QOR_API visible outside (a program, or a module linking the static library, sees nothing of
# its insides), position-independent so that both kinds come from the same settings, and with
# no exceptions and no RTTI, so that C programs link it without the C++ runtime. Its public
# headers are the calling folder's include/, its private ones src/.
function(qor_api_library target kind output_name)
  add_library(${target} ${kind} ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${output_name}
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    PRIVATE
      ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
endfunction()
