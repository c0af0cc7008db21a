# The control panel, built twice from one logic (helm/helm.h) with two sets of
# texts. The texts are kept in UTF-8 (ja.txt, en.txt), each line with its
# length in Shift-JIS. helm_ja.h and helm_en.h hold them converted: made by
# `gen helm` (tools/gen.cpp) and checked in, so that a cross build needs no
# converter; the test helm_texts fails when one is not what its texts give
# or a stated length or line count is wrong.
foreach(build ja en)
  add_executable(helm${build} ${CMAKE_CURRENT_SOURCE_DIR}/helm${build}.cpp)
  target_include_directories(helm${build} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(helm${build} PRIVATE tessaret)
endforeach()
