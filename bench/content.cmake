# Decoding the whole sound data file of the run folder, in milliseconds per second of
# audio. Without "data/sfx13.dat" it says so and measures nothing.
vantrel_bench(bench_content_decode content_decode.cpp)
