# A test file that starts programs (th::run, th::check) is run by the host's
# harness, also against a Windows build; a file that does not tests code
# in-process and is built for the platform under test.
function(tessaret_runs_programs source result)
  file(STRINGS ${source} runs REGEX "th::(run|check)\\(")
  if(runs)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
