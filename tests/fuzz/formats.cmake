# The readers of what comes from files: the part reader as the join uses it
# (PNG, TIFF and OpenEXR), the text pairs and the parameters read from them, the
# poster's page, and the checks that tell a poster on disk as ours.
moravel_add_fuzzer(part_reader ${CMAKE_CURRENT_SOURCE_DIR}/part_reader.cpp moravel_formats moravel_test_crafted)
moravel_add_fuzzer(description_reader ${CMAKE_CURRENT_SOURCE_DIR}/description_reader.cpp moravel_formats)
moravel_add_fuzzer(viewer_page ${CMAKE_CURRENT_SOURCE_DIR}/viewer_page.cpp moravel_formats)
moravel_add_fuzzer(poster_ownership ${CMAKE_CURRENT_SOURCE_DIR}/poster_ownership.cpp moravel_formats)
