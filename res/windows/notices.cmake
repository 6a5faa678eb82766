# Writes OUT: the first file of PARTS as it is, then for each (title, licence file) pair a
# heading and the licence text. PARTS is one list separated by "|".
string(REPLACE "|" ";" parts "${PARTS}")
list(POP_FRONT parts first)
file(READ ${first} text)
while(parts)
  list(POP_FRONT parts title path)
  file(READ ${path} licence)
  string(APPEND text "\n\n==== ${title} ====\n\n${licence}")
endwhile()
file(WRITE ${OUT} "${text}")
