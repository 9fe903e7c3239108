// Test tool: traces a raster stream (PNM or BMP images, one after another)
// with a writer, as a conversion does with its hand-off raster.
//
// usage: trace_stream WRITER RASTER OUTPUT
#include <clocale>
#include <cstdio>
#include <string>

#include "app/conversion.h"
#include "writers/writer_registry.h"

int main(int argc, char** argv) {
  std::setlocale(LC_NUMERIC, "C");
  if (argc != 4) {
    std::fprintf(stderr, "usage: trace_stream WRITER RASTER OUTPUT\n");
    return 2;
  }
  VectorFileJob job;
  if (lookup_writer(argv[1], &job.writer) != 0) {
    std::fprintf(stderr, "trace_stream: unknown writer %s\n", argv[1]);
    return 2;
  }
  job.raster_path = argv[2];
  job.output_path = argv[3];
  std::string error;
  if (!write_vector_file(job, &error)) {
    std::fprintf(stderr, "trace_stream: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
