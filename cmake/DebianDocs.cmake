# The two files every Debian package carries in /usr/share/doc/<package>/, made when the
# build is configured from the tree's own LICENSE and CHANGELOG.md:
#   copyright     the machine-readable copyright file, with the licence text of LICENSE
#   changelog.gz  CHANGELOG.md in Debian's changelog form, compressed without a time stamp
# (a version without a Debian revision is a native package, whose changelog is changelog.gz).

set(MC_DEB_UPSTREAM_NAME "MessageCenter")
set(MC_DEB_SOURCE_NAME "messagecenter")
set(MC_DEB_COPYRIGHT_HOLDER "The Message Center developers")
set(MC_DEB_COPYRIGHT_YEARS "2026")
set(MC_DEB_LINE_WIDTH 78)
# CMake lists are texts split at ";": a ";" of the files is held as the unit separator (one
# character, so that line widths stay right) while they are split.
string(ASCII 31 _MC_SEMICOLON)

# The lines of a text file as a list, each ";" replaced by the placeholder.
function(_mc_read_lines path out)
  file(READ ${path} content)
  string(REPLACE ";" "${_MC_SEMICOLON}" content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REGEX REPLACE "\n$" "" content "${content}")
  string(REPLACE "\n" ";" content "${content}")
  set(${out} "${content}" PARENT_SCOPE)
endfunction()

# The day of the week of a date, "Mon" to "Sun" (Sakamoto's method).
function(_mc_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR w "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${w} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# "YYYY-MM-DD" as the date of a changelog trailer: "Thu, 31 Dec 2026 00:00:00 +0000".
function(_mc_changelog_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${iso}")
  if(NOT CMAKE_MATCH_0)
    message(FATAL_ERROR "CHANGELOG.md: '${iso}' is not a date YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  set(day_text ${CMAKE_MATCH_3})
  # Each REGEX call resets CMAKE_MATCH_<n>: month and day are read out before.
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  _mc_weekday(${year} ${month} ${day} weekday)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET months ${index} month_name)
  set(${out} "${weekday}, ${day_text} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# One change as a changelog item: "  * " and the words wrapped at the line width.
function(_mc_changelog_item text out)
  string(REGEX REPLACE "`" "" text "${text}")
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(result "")
  set(line "  *")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER MC_DEB_LINE_WIDTH AND NOT line STREQUAL "   ")
      string(APPEND result "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  set(${out} "${result}${line}\n" PARENT_SCOPE)
endfunction()

# CHANGELOG.md ("## <version> - <YYYY-MM-DD>" sections of "- " items) in Debian's form.
function(mc_debian_changelog markdown maintainer out_text)
  _mc_read_lines(${markdown} lines)
  set(text "")
  set(item "")
  set(entry_open FALSE)
  set(trailer "")
  # A sentinel heading closes the last item and entry.
  list(APPEND lines "## end")
  foreach(line IN LISTS lines)
    if(NOT item STREQUAL "" AND NOT line MATCHES "^  [^ ]")
      _mc_changelog_item("${item}" formatted)
      string(APPEND text "${formatted}")
      set(item "")
    endif()
    if(line MATCHES "^## ")
      if(entry_open)
        string(APPEND text "\n${trailer}\n")
      endif()
      if(line STREQUAL "## end")
        break()
      endif()
      if(NOT line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) - ([0-9-]+)$")
        message(FATAL_ERROR "CHANGELOG.md: a section heading is '## <version> - <YYYY-MM-DD>', not '${line}'")
      endif()
      set(version ${CMAKE_MATCH_1})
      _mc_changelog_date(${CMAKE_MATCH_2} date)
      if(entry_open)
        string(APPEND text "\n")
      endif()
      string(APPEND text "${MC_DEB_SOURCE_NAME} (${version}) unstable; urgency=medium\n\n")
      set(trailer " -- ${maintainer}  ${date}")
      set(entry_open TRUE)
    elseif(entry_open AND line MATCHES "^- (.*)$")
      set(item "${CMAKE_MATCH_1}")
    elseif(entry_open AND line MATCHES "^  +(.*)$" AND NOT item STREQUAL "")
      string(APPEND item " ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(REPLACE "${_MC_SEMICOLON}" ";" text "${text}")
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# The machine-readable copyright file: the licence text of LICENSE, after its copyright line.
function(mc_debian_copyright license out_text)
  _mc_read_lines(${license} lines)
  set(body "")
  set(in_text FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright ")
      set(in_text TRUE)
      continue()
    endif()
    if(NOT in_text)
      continue()
    endif()
    if(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endforeach()
  # The blank line after the copyright line is not part of the licence text.
  string(REGEX REPLACE "^ \\.\n" "" body "${body}")
  string(REPLACE "${_MC_SEMICOLON}" ";" body "${body}")
  set(${out_text}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${MC_DEB_UPSTREAM_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${MC_DEB_COPYRIGHT_YEARS} ${MC_DEB_COPYRIGHT_HOLDER}
License: Expat

License: Expat
${body}" PARENT_SCOPE)
endfunction()

# Writes <dir>/copyright and <dir>/changelog.gz.
function(mc_write_debian_docs dir maintainer)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  mc_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE copyright)
  file(WRITE ${dir}/copyright "${copyright}")
  mc_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md "${maintainer}" changelog)
  file(WRITE ${dir}/changelog "${changelog}")
  find_program(MC_GZIP gzip REQUIRED)
  # -n: no name and time stamp in the header, so that the same changelog gives the same bytes.
  execute_process(COMMAND ${MC_GZIP} -9 -n -c ${dir}/changelog
    OUTPUT_FILE ${dir}/changelog.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${dir}/changelog")
  endif()
endfunction()
