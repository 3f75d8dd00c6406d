# moravel-serve's reader of request paths and targets.
moravel_add_fuzzer(serve_request_route ${CMAKE_CURRENT_SOURCE_DIR}/serve_request_route.cpp moravel_serve_lib)
