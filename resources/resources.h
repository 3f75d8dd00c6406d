#pragma once

namespace moravel {

// Registers the compiled-in pictures and cursor (":/…"); safe to call more than once.
void initResources();

} // namespace moravel
