// The house library's core (namespaces tavol, tavol::io, and t for the failure hook and boxes):
//   error_info.h, exception.h  failures: Exception, io::Failure and the ErrorInfo chain
//   log.h                      log channels, the log file and its settings file
//   report.h                   report box, assertion box and the failure hook t::on_failure
//   file.h                     files (AbstractFile, File), open modes and the folder search
//   file_buf.h                 stream buffers over files (BasicFileBuf, FileBuf)
//   path_buf.h, type_name.h, source_location.h  small helpers
// The chief header "tavol/stream" includes all of them.
#pragma once

#include "tavol/stream"
