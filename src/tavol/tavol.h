// The house library's core (namespaces tavol, tavol::io, and t for the failure hook and boxes):
//   error_info.h, exception.h  failures: Exception, io::Failure and the ErrorInfo chain
//   log.h                      log channels, the log file and its settings file
//   report.h                   report box, assertion box and the failure hook t::on_failure
//   file.h                     files (AbstractFile, File), open modes and the folder search
//   file_buf.h                 stream buffers over files (BasicFileBuf, FileBuf)
//   archive.h, zip_file.h      archives that stand in for folders: ArcFormat, ZipFormat, ZipFile
//   istream.h, mem_buf.h       input object streams (IStream, IArcStream, IFStream) and MemBuf
//   registry.h                 factory registries, factory and object references, factory map
//   path_buf.h, type_name.h, source_location.h  small helpers
// The chief header "tavol/stream" includes all of them; "tavol/Registry1" the object streams.
#pragma once

#include "tavol/stream"
