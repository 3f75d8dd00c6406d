# The layers of Moravel, from the bottom up: each is one folder and one
# library target, and a folder may include only its own headers and those of
# the layers before it. The top-level CMakeLists.txt adds the folders in this
# order; tests/architecture/check_layers.cmake holds the includes to it.

# Plain C++, no Qt: what the process may use of the system, the numeric
# core, the number text and axis map, the careful handling of files on the
# system (inputs, outputs replaced in one step, temporary names, descriptors),
# the rows (kernels, pool, render driver, row painter), the deep arithmetic
# (a row source of its own), the picture files, and the libvips module that
# the picture files load when they need it.
set(MORAVEL_QT_FREE_LAYERS system core view files rows deep formats vips_bridge)

# Programs that stand beside the window on the Qt-free layers, moravel-render
# and moravel-serve: each may include its own headers and those of every
# Qt-free layer.
set(MORAVEL_PROGRAMS cli serve)

# The window, on top of the Qt-free layers: our layer over Qt, the compiled-in
# pictures, the program's widgets, the Count and Paint jobs, the windows, main().
set(MORAVEL_QT_LAYERS platform resources controls engine forms app)
