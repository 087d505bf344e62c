// The source of the targets that build the precompiled headers (cmake/PrecompiledHeaders.cmake);
// the headers come in through the compiler's forced include.
