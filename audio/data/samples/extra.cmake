# The block kernels run for every buffer on the audio thread: let the
# optimised builds vectorise their loops (the default level does so only where
# no run-time overlap check is needed).
target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
