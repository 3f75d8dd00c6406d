# The number reader and the text of numbers.
moravel_add_fuzzer(view_number_reader ${CMAKE_CURRENT_SOURCE_DIR}/view_number_reader.cpp moravel_view)
moravel_add_fuzzer(view_float_text ${CMAKE_CURRENT_SOURCE_DIR}/view_float_text.cpp moravel_view)
moravel_add_fuzzer(view_quoted_text ${CMAKE_CURRENT_SOURCE_DIR}/quoted_text.cpp moravel_view)
