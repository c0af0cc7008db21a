# The control panel, built twice from one logic (helm/helm.h) with two sets of
# texts. The texts are kept in UTF-8 (helm/ja.txt, helm/en.txt) and converted
# to Shift-JIS by iconv at build time; the conversion fails the build when a
# line's length in bytes or a file's line count differs from the stated one.

find_program(TESSARET_ICONV iconv)
if(NOT TESSARET_ICONV)
  message(FATAL_ERROR "iconv is needed to build helmja and helmen")
endif()

set(helm_dir ${CMAKE_CURRENT_LIST_DIR})
set(helm_gen ${CMAKE_CURRENT_BINARY_DIR}/helm)
file(MAKE_DIRECTORY ${helm_gen})

foreach(build ja en)
  add_custom_command(
    OUTPUT ${helm_gen}/helm_${build}.h
    COMMAND ${CMAKE_COMMAND} -DICONV=${TESSARET_ICONV} -DSOURCE=${helm_dir}/${build}.txt
            -DOUTPUT=${helm_gen}/helm_${build}.h -P ${helm_dir}/texts.cmake
    DEPENDS ${helm_dir}/${build}.txt ${helm_dir}/texts.cmake
    COMMENT "Converting the helm${build} texts to Shift-JIS"
    VERBATIM)
  add_executable(helm${build} ${CMAKE_CURRENT_SOURCE_DIR}/helm${build}.cpp
                              ${helm_gen}/helm_${build}.h)
  target_include_directories(helm${build} PRIVATE ${helm_dir} ${helm_gen})
  target_link_libraries(helm${build} PRIVATE tessaret)
endforeach()
