# The AVX-512 variants of the loops may use fused multiply-adds, which round a
# product and a sum once where the plain loops round twice: no contraction, so
# every variant gives the plain loop's results bit for bit.
target_compile_options(${target} PRIVATE -ffp-contract=off)
