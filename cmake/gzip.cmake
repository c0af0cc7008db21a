# Compresses IN into OUT as Debian wants it: the best compression, and no
# name or time stamp in the header, so that the bytes depend on IN alone.
#   cmake -DGZIP=gzip -DIN=page.1 -DOUT=page.1.gz -P gzip.cmake
execute_process(COMMAND "${GZIP}" -9 -n -c "${IN}" OUTPUT_FILE "${OUT}.part"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.part")
  message(FATAL_ERROR "gzip ${IN} failed (${status})")
endif()
file(RENAME "${OUT}.part" "${OUT}")
