// Forced into every source of the ThreadSanitizer build. The loader runs the
// resolvers of function clones before the sanitizer's runtime exists, and
// instrumented resolvers crash there, so this build keeps only the default
// version of each cloned kernel.
#pragma once
#define target_clones(...) unused
