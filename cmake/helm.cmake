# The control panel: one program (src/programs/helm.cpp) built twice, with
# two sets of texts. The texts are kept in UTF-8 (data/helm/ja.txt, en.txt),
# each line with its length in Shift-JIS. helm_ja.h and helm_en.h beside them
# hold them converted: made by `gen helm` (tools/gen.cpp) and checked in, so
# that a cross build needs no converter; the test helm_texts fails when one
# is not what its texts give or a stated length or line count is wrong.
foreach(build ja en)
  add_executable(helm${build} ${PROJECT_SOURCE_DIR}/src/programs/helm.cpp)
  target_include_directories(helm${build} PRIVATE ${PROJECT_SOURCE_DIR}/data)
  if(build STREQUAL "ja")
    target_compile_definitions(helm${build} PRIVATE TESSARET_HELM_JA=1)
  else()
    target_compile_definitions(helm${build} PRIVATE TESSARET_HELM_JA=0)
  endif()
  target_link_libraries(helm${build} PRIVATE tessaret)
endforeach()
