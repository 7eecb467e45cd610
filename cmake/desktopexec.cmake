# The value of a desktop entry's Exec key that runs one program, wherever it lies.

# A path on the Exec line is one quoted argument whatever it holds: inside the quotes the launcher still
# reads " ` $ and \ as escapes and % as a field code, and it reads the whole line as an entry string first,
# so every backslash is doubled once more.
function(quorvane_exec_value out program)
    set(arg "${program}")
    string(REPLACE [[\]] [[\\]] arg "${arg}")
    string(REPLACE [["]] [[\"]] arg "${arg}")
    string(REPLACE [[`]] [[\`]] arg "${arg}")
    string(REPLACE [[$]] [[\$]] arg "${arg}")
    string(REPLACE [[%]] [[%%]] arg "${arg}")
    set(value "\"${arg}\"")
    string(REPLACE [[\]] [[\\]] value "${value}")
    string(REPLACE "\n" [[\n]] value "${value}")
    string(REPLACE "\t" [[\t]] value "${value}")
    string(REPLACE "\r" [[\r]] value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
