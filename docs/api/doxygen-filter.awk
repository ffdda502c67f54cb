# Hands the headers' plain // comments to Doxygen as documentation (the INPUT_FILTER of the API
# reference, docs/api/Doxyfile.in):
#   - the comment that opens a file documents the file;
#   - a comment on lines of its own documents what follows it;
#   - a comment after code on the same line (and the lines that continue it in the same column)
#     documents that code: an enumerator, a field;
#   - separator lines (// ----) stay plain comments.
function column(text) { return index(text, "//") }
{
  line = $0
  if (line ~ /^[ \t]*\/\/[ \t]*-+/) { trailing = 0; print line; next }
  if (line ~ /^[ \t]*\/\//) {
    if (NR == 1) { print "/// \\file"; opening = 1 }
    if (trailing && column(line) == trailingColumn) {
      sub(/\/\//, "///<", line)
    } else {
      trailing = 0
      sub(/\/\//, "///", line)
    }
    print line
    next
  }
  if (opening) { opening = 0; print "" }
  if (line ~ /[^ \t].*[ \t]\/\/ / && line !~ /"/) {
    trailingColumn = column(line)
    sub(/[ \t]\/\/ /, " ///< ", line)
    trailing = 1
    print line
    next
  }
  trailing = 0
  print line
}
