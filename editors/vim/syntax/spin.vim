" Vim syntax file
" Language: a yarnspin story source (.spin), as yrnc compiles it
"
" A line that begins with '@' is a direction to yrnc: a comment (@#), a label (@:name or
" @label name), a jump or a choice block with its targets, bytes, header fields, or a story
" line written as it stands (@@, @|). Every other line is story text as the reader shows it:
" the reader's commands (/C /R /S /U and the page commands //, /E, /I, /P), choice lines
" ([A] text -> target) and variables (\A).
if exists('b:current_syntax')
  finish
endif

syn match spinComment /^@#.*$/ contains=@Spell

syn match spinDirective /^@\%(label\|goto\|choices\|block\|pointer\|raw\|title\|language\|header\|readcount\|tail\|noheader\)\>/
" The story's state: declarations, changes and conditions, and {name} in text.
syn match spinStateLine /^@\%(flag\|number\|text\|set\|if\|else\|end\)\>.*$/ contains=spinStateDirective,spinStateWord,spinStateSeen,spinNumber,spinString
syn match spinStateDirective /^@\%(flag\|number\|text\|set\|if\|else\|end\)\>/ contained
syn keyword spinStateWord and or not true false to contained
syn match spinStateSeen /\<seen\s\+\S\+/ contained contains=spinTarget
syn match spinValue /{[A-Za-z_][A-Za-z0-9_]*}/
syn match spinLabelMark /^@:/ nextgroup=spinLabelName
syn match spinLabelName /\S\+/ contained
syn match spinLabelName /\%(^@label\s\+\)\@<=\S\+/
syn match spinTargets /\%(^@\%(goto\|choices\|block\|pointer\)\)\@<=\s.*$/ contains=spinTarget,spinPosition,spinNumber
syn match spinTarget /\<[A-Za-z_][A-Za-z0-9_.-]*/ contained
syn match spinPosition /\<\d\+:\d\+\>/ contained
syn match spinNumber /\s\@<=\d\+\>:\@!/ contained
syn match spinBytes /\%(^@\%(raw\|header\|tail\|readcount\)\)\@<=\s.*$/ contains=spinString,spinHex
syn region spinString start=/"/ end=/"/ contained oneline
syn match spinHex /\<\x\+\>/ contained
syn match spinVerbatim /^@[@|]/

syn match spinChoiceKey /^\[.\]/
syn match spinChoiceLine /^\[.\].*$/ contains=spinChoiceKey,spinChoiceTarget,spinVariable,spinValue
syn match spinChoiceTarget / ->\s*[A-Za-z0-9_.:-]\+\s*$/ contained contains=spinArrow,spinTarget,spinPosition
syn match spinArrow /->/ contained

syn match spinPageCommand /^\/[EeIiPp/]/
syn match spinLineCommand /^\/[CcRrSsUu]/
syn match spinVariable /\\\\\|\\./

hi def link spinComment Comment
hi def link spinDirective PreProc
hi def link spinLabelMark PreProc
hi def link spinLabelName Label
hi def link spinTarget Identifier
hi def link spinPosition Number
hi def link spinNumber Number
hi def link spinString String
hi def link spinHex Number
hi def link spinVerbatim Special
hi def link spinChoiceKey Type
hi def link spinArrow Operator
hi def link spinPageCommand Statement
hi def link spinLineCommand Keyword
hi def link spinVariable Special
hi def link spinStateDirective PreProc
hi def link spinStateWord Operator
hi def link spinStateSeen Operator
hi def link spinValue Identifier

let b:current_syntax = 'spin'
