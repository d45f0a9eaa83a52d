# The scans touch every sample of every picture: let the optimised builds
# vectorise their inner loops.
target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
