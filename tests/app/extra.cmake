# Start-up registers the EQ filter's library found beside the executable.
add_dependencies(${exe} VexilEq)
