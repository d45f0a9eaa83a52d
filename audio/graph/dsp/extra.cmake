# The mix kernels run for every input of every node on the audio thread: let
# the optimised builds vectorise their loops. No contraction into fused
# multiply-adds, so every processor rounds the products the same way.
target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-O3> -ffp-contract=off)
