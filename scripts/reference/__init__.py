"""Pure-Python counterparts of the built modules profileform, deskform and
profilepanel, making the same calls in the same order; the benchmark times the
built modules against them."""
