/*
 * vexil PDF writer: generated font tables.  Do not edit: made by
 * scripts/gen-fontdata from the AFM files in tests/writer/fixtures/afm
 * and from tests/writer/fixtures/glyphlist/glyphlist-1.2.txt.
 */
#include "pdfw_fontdata.h"

/* Every glyph name once, by name, after an empty string at offset 0. */
const char PDFW_GLYPH_NAME_POOL[] =
    "\0A\0AE\0AEacute\0AEsmall\0Aacute\0Aacutesmall\0Abreve\0Acircumflex\0Acircumflexsmall\0"
    "Acute\0Acutesmall\0Adieresis\0Adieresissmall\0Agrave\0Agravesmall\0Alpha\0Alphatonos\0"
    "Amacron\0Aogonek\0Aring\0Aringacute\0Aringsmall\0Asmall\0Atilde\0Atildesmall\0B\0Beta\0"
    "Brevesmall\0Bsmall\0C\0Cacute\0Caron\0Caronsmall\0Ccaron\0Ccedilla\0Ccedillasmall\0"
    "Ccircumflex\0Cdotaccent\0Cedillasmall\0Chi\0Circumflexsmall\0Csmall\0D\0Dcaron\0Dcroat\0"
    "Delta\0Dieresis\0DieresisAcute\0DieresisGrave\0Dieresissmall\0Dotaccentsmall\0Dsmall\0"
    "E\0Eacute\0Eacutesmall\0Ebreve\0Ecaron\0Ecircumflex\0Ecircumflexsmall\0Edieresis\0"
    "Edieresissmall\0Edotaccent\0Egrave\0Egravesmall\0Emacron\0Eng\0Eogonek\0Epsilon\0"
    "Epsilontonos\0Esmall\0Eta\0Etatonos\0Eth\0Ethsmall\0Euro\0F\0Fsmall\0G\0Gamma\0Gbreve\0"
    "Gcaron\0Gcircumflex\0Gcommaaccent\0Gdotaccent\0Grave\0Gravesmall\0Gsmall\0H\0H18533\0"
    "H18543\0H18551\0H22073\0Hbar\0Hcircumflex\0Hsmall\0Hungarumlaut\0Hungarumlautsmall\0I\0"
    "IJ\0Iacute\0Iacutesmall\0Ibreve\0Icircumflex\0Icircumflexsmall\0Idieresis\0"
    "Idieresissmall\0Idotaccent\0Ifraktur\0Igrave\0Igravesmall\0Imacron\0Iogonek\0Iota\0"
    "Iotadieresis\0Iotatonos\0Ismall\0Itilde\0J\0Jcircumflex\0Jsmall\0K\0Kappa\0"
    "Kcommaaccent\0Ksmall\0L\0LL\0Lacute\0Lambda\0Lcaron\0Lcommaaccent\0Ldot\0Lslash\0"
    "Lslashsmall\0Lsmall\0M\0Macron\0Macronsmall\0Msmall\0Mu\0N\0Nacute\0Ncaron\0"
    "Ncommaaccent\0Nsmall\0Ntilde\0Ntildesmall\0Nu\0O\0OE\0OEsmall\0Oacute\0Oacutesmall\0"
    "Obreve\0Ocircumflex\0Ocircumflexsmall\0Odieresis\0Odieresissmall\0Ogoneksmall\0Ograve\0"
    "Ogravesmall\0Ohorn\0Ohungarumlaut\0Omacron\0Omega\0Omegatonos\0Omicron\0Omicrontonos\0"
    "Oslash\0Oslashacute\0Oslashsmall\0Osmall\0Otilde\0Otildesmall\0P\0Phi\0Pi\0Psi\0Psmall\0"
    "Q\0Qsmall\0R\0Racute\0Rcaron\0Rcommaaccent\0Rfraktur\0Rho\0Ringsmall\0Rsmall\0S\0"
    "SF010000\0SF020000\0SF030000\0SF040000\0SF050000\0SF060000\0SF070000\0SF080000\0"
    "SF090000\0SF100000\0SF110000\0SF190000\0SF200000\0SF210000\0SF220000\0SF230000\0"
    "SF240000\0SF250000\0SF260000\0SF270000\0SF280000\0SF360000\0SF370000\0SF380000\0"
    "SF390000\0SF400000\0SF410000\0SF420000\0SF430000\0SF440000\0SF450000\0SF460000\0"
    "SF470000\0SF480000\0SF490000\0SF500000\0SF510000\0SF520000\0SF530000\0SF540000\0Sacute\0"
    "Scaron\0Scaronsmall\0Scedilla\0Scircumflex\0Scommaaccent\0Sigma\0Ssmall\0T\0Tau\0Tbar\0"
    "Tcaron\0Tcommaaccent\0Theta\0Thorn\0Thornsmall\0Tildesmall\0Tsmall\0U\0Uacute\0"
    "Uacutesmall\0Ubreve\0Ucircumflex\0Ucircumflexsmall\0Udieresis\0Udieresissmall\0Ugrave\0"
    "Ugravesmall\0Uhorn\0Uhungarumlaut\0Umacron\0Uogonek\0Upsilon\0Upsilon1\0"
    "Upsilondieresis\0Upsilontonos\0Uring\0Usmall\0Utilde\0V\0Vsmall\0W\0Wacute\0"
    "Wcircumflex\0Wdieresis\0Wgrave\0Wsmall\0X\0Xi\0Xsmall\0Y\0Yacute\0Yacutesmall\0"
    "Ycircumflex\0Ydieresis\0Ydieresissmall\0Ygrave\0Ysmall\0Z\0Zacute\0Zcaron\0Zcaronsmall\0"
    "Zdotaccent\0Zeta\0Zsmall\0a\0aacute\0abreve\0acircumflex\0acute\0acutecomb\0adieresis\0"
    "ae\0aeacute\0afii00208\0afii10017\0afii10018\0afii10019\0afii10020\0afii10021\0"
    "afii10022\0afii10023\0afii10024\0afii10025\0afii10026\0afii10027\0afii10028\0afii10029\0"
    "afii10030\0afii10031\0afii10032\0afii10033\0afii10034\0afii10035\0afii10036\0afii10037\0"
    "afii10038\0afii10039\0afii10040\0afii10041\0afii10042\0afii10043\0afii10044\0afii10045\0"
    "afii10046\0afii10047\0afii10048\0afii10049\0afii10050\0afii10051\0afii10052\0afii10053\0"
    "afii10054\0afii10055\0afii10056\0afii10057\0afii10058\0afii10059\0afii10060\0afii10061\0"
    "afii10062\0afii10063\0afii10064\0afii10065\0afii10066\0afii10067\0afii10068\0afii10069\0"
    "afii10070\0afii10071\0afii10072\0afii10073\0afii10074\0afii10075\0afii10076\0afii10077\0"
    "afii10078\0afii10079\0afii10080\0afii10081\0afii10082\0afii10083\0afii10084\0afii10085\0"
    "afii10086\0afii10087\0afii10088\0afii10089\0afii10090\0afii10091\0afii10092\0afii10093\0"
    "afii10094\0afii10095\0afii10096\0afii10097\0afii10098\0afii10099\0afii10100\0afii10101\0"
    "afii10102\0afii10103\0afii10104\0afii10105\0afii10106\0afii10107\0afii10108\0afii10109\0"
    "afii10110\0afii10145\0afii10146\0afii10147\0afii10148\0afii10192\0afii10193\0afii10194\0"
    "afii10195\0afii10196\0afii10831\0afii10832\0afii10846\0afii299\0afii300\0afii301\0"
    "afii57381\0afii57388\0afii57392\0afii57393\0afii57394\0afii57395\0afii57396\0afii57397\0"
    "afii57398\0afii57399\0afii57400\0afii57401\0afii57403\0afii57407\0afii57409\0afii57410\0"
    "afii57411\0afii57412\0afii57413\0afii57414\0afii57415\0afii57416\0afii57417\0afii57418\0"
    "afii57419\0afii57420\0afii57421\0afii57422\0afii57423\0afii57424\0afii57425\0afii57426\0"
    "afii57427\0afii57428\0afii57429\0afii57430\0afii57431\0afii57432\0afii57433\0afii57434\0"
    "afii57440\0afii57441\0afii57442\0afii57443\0afii57444\0afii57445\0afii57446\0afii57448\0"
    "afii57449\0afii57450\0afii57451\0afii57452\0afii57453\0afii57454\0afii57455\0afii57456\0"
    "afii57457\0afii57458\0afii57470\0afii57505\0afii57506\0afii57507\0afii57508\0afii57509\0"
    "afii57511\0afii57512\0afii57513\0afii57514\0afii57519\0afii57534\0afii57636\0afii57645\0"
    "afii57658\0afii57664\0afii57665\0afii57666\0afii57667\0afii57668\0afii57669\0afii57670\0"
    "afii57671\0afii57672\0afii57673\0afii57674\0afii57675\0afii57676\0afii57677\0afii57678\0"
    "afii57679\0afii57680\0afii57681\0afii57682\0afii57683\0afii57684\0afii57685\0afii57686\0"
    "afii57687\0afii57688\0afii57689\0afii57690\0afii57694\0afii57695\0afii57700\0afii57705\0"
    "afii57716\0afii57717\0afii57718\0afii57723\0afii57793\0afii57794\0afii57795\0afii57796\0"
    "afii57797\0afii57798\0afii57799\0afii57800\0afii57801\0afii57802\0afii57803\0afii57804\0"
    "afii57806\0afii57807\0afii57839\0afii57841\0afii57842\0afii57929\0afii61248\0afii61289\0"
    "afii61352\0afii61573\0afii61574\0afii61575\0afii61664\0afii63167\0afii64937\0agrave\0"
    "aleph\0alpha\0alphatonos\0amacron\0ampersand\0ampersandsmall\0angle\0angleleft\0"
    "angleright\0anoteleia\0aogonek\0approxequal\0aring\0aringacute\0arrowboth\0"
    "arrowdblboth\0arrowdbldown\0arrowdblleft\0arrowdblright\0arrowdblup\0arrowdown\0"
    "arrowhorizex\0arrowleft\0arrowright\0arrowup\0arrowupdn\0arrowupdnbse\0arrowvertex\0"
    "asciicircum\0asciitilde\0asterisk\0asteriskmath\0asuperior\0at\0atilde\0b\0backslash\0"
    "bar\0beta\0block\0braceex\0braceleft\0braceleftbt\0braceleftmid\0bracelefttp\0"
    "braceright\0bracerightbt\0bracerightmid\0bracerighttp\0bracketleft\0bracketleftbt\0"
    "bracketleftex\0bracketlefttp\0bracketright\0bracketrightbt\0bracketrightex\0"
    "bracketrighttp\0breve\0brokenbar\0bsuperior\0bullet\0c\0cacute\0caron\0carriagereturn\0"
    "ccaron\0ccedilla\0ccircumflex\0cdotaccent\0cedilla\0cent\0centinferior\0centoldstyle\0"
    "centsuperior\0chi\0circle\0circlemultiply\0circleplus\0circumflex\0club\0colon\0"
    "colonmonetary\0comma\0commaaccent\0commainferior\0commasuperior\0congruent\0copyright\0"
    "copyrightsans\0copyrightserif\0currency\0cyrBreve\0cyrFlex\0cyrbreve\0cyrflex\0d\0"
    "dagger\0daggerdbl\0dblGrave\0dblgrave\0dcaron\0dcroat\0degree\0delta\0diamond\0"
    "dieresis\0dieresisacute\0dieresisgrave\0dieresistonos\0divide\0dkshade\0dnblock\0"
    "dollar\0dollarinferior\0dollaroldstyle\0dollarsuperior\0dong\0dotaccent\0dotbelowcomb\0"
    "dotlessi\0dotlessj\0dotmath\0dsuperior\0e\0eacute\0ebreve\0ecaron\0ecircumflex\0"
    "edieresis\0edotaccent\0egrave\0eight\0eightinferior\0eightoldstyle\0eightsuperior\0"
    "element\0ellipsis\0emacron\0emdash\0emptyset\0endash\0eng\0eogonek\0epsilon\0"
    "epsilontonos\0equal\0equivalence\0estimated\0esuperior\0eta\0etatonos\0eth\0exclam\0"
    "exclamdbl\0exclamdown\0exclamdownsmall\0exclamsmall\0existential\0f\0female\0ff\0ffi\0"
    "ffl\0fi\0figuredash\0filledbox\0filledrect\0five\0fiveeighths\0fiveinferior\0"
    "fiveoldstyle\0fivesuperior\0fl\0florin\0four\0fourinferior\0fouroldstyle\0foursuperior\0"
    "fraction\0franc\0g\0gamma\0gbreve\0gcaron\0gcircumflex\0gcommaaccent\0gdotaccent\0"
    "germandbls\0gradient\0grave\0gravecomb\0greater\0greaterequal\0guillemotleft\0"
    "guillemotright\0guilsinglleft\0guilsinglright\0h\0hbar\0hcircumflex\0heart\0"
    "hookabovecomb\0house\0hungarumlaut\0hyphen\0hypheninferior\0hyphensuperior\0i\0iacute\0"
    "ibreve\0icircumflex\0idieresis\0igrave\0ij\0imacron\0infinity\0integral\0integralbt\0"
    "integralex\0integraltp\0intersection\0invbullet\0invcircle\0invsmileface\0iogonek\0"
    "iota\0iotadieresis\0iotadieresistonos\0iotatonos\0isuperior\0itilde\0j\0jcircumflex\0k\0"
    "kappa\0kcommaaccent\0kgreenlandic\0l\0lacute\0lambda\0lcaron\0lcommaaccent\0ldot\0less\0"
    "lessequal\0lfblock\0lira\0ll\0logicaland\0logicalnot\0logicalor\0longs\0lozenge\0"
    "lslash\0lsuperior\0ltshade\0m\0macron\0male\0minus\0minute\0msuperior\0mu\0multiply\0"
    "musicalnote\0musicalnotedbl\0n\0nacute\0napostrophe\0ncaron\0ncommaaccent\0nine\0"
    "nineinferior\0nineoldstyle\0ninesuperior\0notelement\0notequal\0notsubset\0nsuperior\0"
    "ntilde\0nu\0numbersign\0o\0oacute\0obreve\0ocircumflex\0odieresis\0oe\0ogonek\0ograve\0"
    "ohorn\0ohungarumlaut\0omacron\0omega\0omega1\0omegatonos\0omicron\0omicrontonos\0one\0"
    "onedotenleader\0oneeighth\0onefitted\0onehalf\0oneinferior\0oneoldstyle\0onequarter\0"
    "onesuperior\0onethird\0openbullet\0ordfeminine\0ordmasculine\0orthogonal\0oslash\0"
    "oslashacute\0osuperior\0otilde\0p\0paragraph\0parenleft\0parenleftbt\0parenleftex\0"
    "parenleftinferior\0parenleftsuperior\0parenlefttp\0parenright\0parenrightbt\0"
    "parenrightex\0parenrightinferior\0parenrightsuperior\0parenrighttp\0partialdiff\0"
    "percent\0period\0periodcentered\0periodinferior\0periodsuperior\0perpendicular\0"
    "perthousand\0peseta\0phi\0phi1\0pi\0plus\0plusminus\0prescription\0product\0"
    "propersubset\0propersuperset\0proportional\0psi\0q\0question\0questiondown\0"
    "questiondownsmall\0questionsmall\0quotedbl\0quotedblbase\0quotedblleft\0quotedblright\0"
    "quoteleft\0quotereversed\0quoteright\0quotesinglbase\0quotesingle\0r\0racute\0radical\0"
    "radicalex\0rcaron\0rcommaaccent\0reflexsubset\0reflexsuperset\0registered\0"
    "registersans\0registerserif\0revlogicalnot\0rho\0ring\0rsuperior\0rtblock\0rupiah\0s\0"
    "sacute\0scaron\0scedilla\0scircumflex\0scommaaccent\0second\0section\0semicolon\0seven\0"
    "seveneighths\0seveninferior\0sevenoldstyle\0sevensuperior\0shade\0sigma\0sigma1\0"
    "similar\0six\0sixinferior\0sixoldstyle\0sixsuperior\0slash\0smileface\0space\0spade\0"
    "ssuperior\0sterling\0suchthat\0summation\0sun\0t\0tau\0tbar\0tcaron\0tcommaaccent\0"
    "therefore\0theta\0theta1\0thorn\0three\0threeeighths\0threeinferior\0threeoldstyle\0"
    "threequarters\0threequartersemdash\0threesuperior\0tilde\0tildecomb\0tonos\0trademark\0"
    "trademarksans\0trademarkserif\0triagdn\0triaglf\0triagrt\0triagup\0tsuperior\0two\0"
    "twodotenleader\0twoinferior\0twooldstyle\0twosuperior\0twothirds\0u\0uacute\0ubreve\0"
    "ucircumflex\0udieresis\0ugrave\0uhorn\0uhungarumlaut\0umacron\0underscore\0"
    "underscoredbl\0union\0universal\0uogonek\0upblock\0upsilon\0upsilondieresis\0"
    "upsilondieresistonos\0upsilontonos\0uring\0utilde\0v\0w\0wacute\0wcircumflex\0"
    "wdieresis\0weierstrass\0wgrave\0x\0xi\0y\0yacute\0ycircumflex\0ydieresis\0yen\0ygrave\0"
    "z\0zacute\0zcaron\0zdotaccent\0zero\0zeroinferior\0zerooldstyle\0zerosuperior\0zeta\0";

/* Adobe Glyph List 1.2, by value: {value, name offset}. */
const pdfw_glyph_entry PDFW_UNICODE_GLYPH_TABLE[PDFW_UNICODE_GLYPH_COUNT] = {
    {0x0020, 8847}, {0x0021, 6453}, {0x0022, 8356}, {0x0023, 7595}, {0x0024, 6090}, {0x0025, 8114},
    {0x0026, 5009}, {0x0027, 8455}, {0x0028, 7932}, {0x0029, 8014}, {0x002A, 5292}, {0x002B, 8219},
    {0x002C, 5806}, {0x002D, 6932}, {0x002E, 8122}, {0x002F, 8831}, {0x0030, 9551}, {0x0031, 7734},
    {0x0032, 9159}, {0x0033, 8961}, {0x0034, 6642}, {0x0035, 6576}, {0x0036, 8791}, {0x0037, 8703},
    {0x0038, 6269}, {0x0039, 7501}, {0x003A, 5786}, {0x003B, 8693}, {0x003C, 7282}, {0x003D, 6398},
    {0x003E, 6795}, {0x003F, 8302}, {0x0040, 5324}, {0x0041, 1}, {0x0042, 225}, {0x0043, 250},
    {0x0044, 369}, {0x0045, 464}, {0x0046, 662}, {0x0047, 671}, {0x0048, 753}, {0x0049, 838},
    {0x004A, 1020}, {0x004B, 1041}, {0x004C, 1069}, {0x004D, 1139}, {0x004E, 1170}, {0x004F, 1228},
    {0x0050, 1475}, {0x0051, 1495}, {0x0052, 1504}, {0x0053, 1563}, {0x0054, 1998}, {0x0055, 2070},
    {0x0056, 2273}, {0x0057, 2282}, {0x0058, 2327}, {0x0059, 2339}, {0x005A, 2411}, {0x005B, 5467},
    {0x005C, 5336}, {0x005D, 5521}, {0x005E, 5269}, {0x005F, 9297}, {0x0060, 6779}, {0x0061, 2462},
    {0x0062, 5334}, {0x0063, 5612}, {0x0064, 5944}, {0x0065, 6206}, {0x0066, 6521}, {0x0067, 6701},
    {0x0068, 6874}, {0x0069, 6969}, {0x006A, 7193}, {0x006B, 7207}, {0x006C, 7241}, {0x006D, 7384},
    {0x006E, 7460}, {0x006F, 7606}, {0x0070, 7920}, {0x0071, 8300}, {0x0072, 8467}, {0x0073, 8628},
    {0x0074, 8901}, {0x0075, 9224}, {0x0076, 9425}, {0x0077, 9427}, {0x0078, 9477}, {0x0079, 9482},
    {0x007A, 9524}, {0x007B, 5369}, {0x007C, 5346}, {0x007D, 5416}, {0x007E, 5281}, {0x00A0, 8847},
    {0x00A1, 6470}, {0x00A2, 5689}, {0x00A3, 8869}, {0x00A4, 5901}, {0x00A5, 9513}, {0x00A6, 5585},
    {0x00A7, 8685}, {0x00A8, 6016}, {0x00A9, 5862}, {0x00AA, 7848}, {0x00AB, 6816}, {0x00AC, 7324},
    {0x00AD, 6932}, {0x00AE, 8542}, {0x00AF, 7386}, {0x00B0, 5995}, {0x00B1, 8224}, {0x00B2, 9202},
    {0x00B3, 9042}, {0x00B4, 2490}, {0x00B5, 7421}, {0x00B6, 7922}, {0x00B7, 8129}, {0x00B8, 5681},
    {0x00B9, 7816}, {0x00BA, 7860}, {0x00BB, 6830}, {0x00BC, 7805}, {0x00BD, 7773}, {0x00BE, 9008},
    {0x00BF, 8311}, {0x00C0, 119}, {0x00C1, 22}, {0x00C2, 48}, {0x00C3, 206}, {0x00C4, 94},
    {0x00C5, 171}, {0x00C6, 3}, {0x00C7, 283}, {0x00C8, 564}, {0x00C9, 466}, {0x00CA, 499},
    {0x00CB, 528}, {0x00CC, 943}, {0x00CD, 843}, {0x00CE, 869}, {0x00CF, 898}, {0x00D0, 644},
    {0x00D1, 1206}, {0x00D2, 1333}, {0x00D3, 1241}, {0x00D4, 1267}, {0x00D5, 1456}, {0x00D6, 1296},
    {0x00D7, 7424}, {0x00D8, 1418}, {0x00D9, 2152}, {0x00DA, 2072}, {0x00DB, 2098}, {0x00DC, 2127},
    {0x00DD, 2341}, {0x00DE, 2035}, {0x00DF, 6759}, {0x00E0, 4971}, {0x00E1, 2464}, {0x00E2, 2478},
    {0x00E3, 5327}, {0x00E4, 2506}, {0x00E5, 5091}, {0x00E6, 2516}, {0x00E7, 5649}, {0x00E8, 6262},
    {0x00E9, 6208}, {0x00EA, 6229}, {0x00EB, 6241}, {0x00EC, 7007}, {0x00ED, 6971}, {0x00EE, 6985},
    {0x00EF, 6997}, {0x00F0, 6449}, {0x00F1, 7585}, {0x00F2, 7654}, {0x00F3, 7608}, {0x00F4, 7622},
    {0x00F5, 7913}, {0x00F6, 7634}, {0x00F7, 6067}, {0x00F8, 7884}, {0x00F9, 9262}, {0x00FA, 9226},
    {0x00FB, 9240}, {0x00FC, 9252}, {0x00FD, 9484}, {0x00FE, 8955}, {0x00FF, 9503}, {0x0100, 155},
    {0x0101, 5001}, {0x0102, 41}, {0x0103, 2471}, {0x0104, 163}, {0x0105, 5071}, {0x0106, 252},
    {0x0107, 5614}, {0x0108, 306}, {0x0109, 5658}, {0x010A, 318}, {0x010B, 5670}, {0x010C, 276},
    {0x010D, 5642}, {0x010E, 371}, {0x010F, 5981}, {0x0110, 378}, {0x0111, 5988}, {0x0112, 583},
    {0x0113, 6334}, {0x0114, 485}, {0x0115, 6215}, {0x0116, 553}, {0x0117, 6251}, {0x0118, 595},
    {0x0119, 6369}, {0x011A, 492}, {0x011B, 6222}, {0x011C, 693}, {0x011D, 6723}, {0x011E, 679},
    {0x011F, 6709}, {0x0120, 718}, {0x0121, 6748}, {0x0122, 705}, {0x0123, 6735}, {0x0124, 788},
    {0x0125, 6881}, {0x0126, 783}, {0x0127, 6876}, {0x0128, 1013}, {0x0129, 7186}, {0x012A, 962},
    {0x012B, 7017}, {0x012C, 862}, {0x012D, 6978}, {0x012E, 970}, {0x012F, 7122}, {0x0130, 923},
    {0x0131, 6170}, {0x0132, 840}, {0x0133, 7014}, {0x0134, 1022}, {0x0135, 7195}, {0x0136, 1049},
    {0x0137, 7215}, {0x0138, 7228}, {0x0139, 1074}, {0x013A, 7243}, {0x013B, 1095}, {0x013C, 7264},
    {0x013D, 1088}, {0x013E, 7257}, {0x013F, 1108}, {0x0140, 7277}, {0x0141, 1113}, {0x0142, 7359},
    {0x0143, 1172}, {0x0144, 7462}, {0x0145, 1186}, {0x0146, 7488}, {0x0147, 1179}, {0x0148, 7481},
    {0x0149, 7469}, {0x014A, 591}, {0x014B, 6365}, {0x014C, 1372}, {0x014D, 7681}, {0x014E, 1260},
    {0x014F, 7615}, {0x0150, 1358}, {0x0151, 7667}, {0x0152, 1230}, {0x0153, 7644}, {0x0154, 1506},
    {0x0155, 8469}, {0x0156, 1520}, {0x0157, 8501}, {0x0158, 1513}, {0x0159, 8494}, {0x015A, 1925},
    {0x015B, 8630}, {0x015C, 1960}, {0x015D, 8653}, {0x015E, 1951}, {0x015F, 8644}, {0x0160, 1932},
    {0x0161, 8637}, {0x0162, 2016}, {0x0163, 8919}, {0x0164, 2009}, {0x0165, 8912}, {0x0166, 2004},
    {0x0167, 8907}, {0x0168, 2266}, {0x0169, 9418}, {0x016A, 2191}, {0x016B, 9289}, {0x016C, 2091},
    {0x016D, 9233}, {0x016E, 2253}, {0x016F, 9412}, {0x0170, 2177}, {0x0171, 9275}, {0x0172, 2199},
    {0x0173, 9338}, {0x0174, 2291}, {0x0175, 9436}, {0x0176, 2360}, {0x0177, 9491}, {0x0178, 2372},
    {0x0179, 2413}, {0x017A, 9526}, {0x017B, 2439}, {0x017C, 9540}, {0x017D, 2420}, {0x017E, 9533},
    {0x017F, 7345}, {0x0192, 6635}, {0x01A0, 1352}, {0x01A1, 7661}, {0x01AF, 2171}, {0x01B0, 9269},
    {0x01E6, 686}, {0x01E7, 6716}, {0x01FA, 177}, {0x01FB, 5097}, {0x01FC, 6}, {0x01FD, 2519},
    {0x01FE, 1425}, {0x01FF, 7891}, {0x0218, 1972}, {0x0219, 8665}, {0x021A, 2016}, {0x021B, 8919},
    {0x02BC, 4871}, {0x02BD, 4961}, {0x02C6, 5770}, {0x02C7, 5621}, {0x02C9, 7386}, {0x02D8, 5579},
    {0x02D9, 6147}, {0x02DA, 8598}, {0x02DB, 7647}, {0x02DC, 9056}, {0x02DD, 6919}, {0x0300, 6785},
    {0x0301, 2496}, {0x0303, 9062}, {0x0309, 6899}, {0x0323, 6157}, {0x0384, 9072}, {0x0385, 6053},
    {0x0386, 144}, {0x0387, 5061}, {0x0388, 611}, {0x0389, 635}, {0x038A, 996}, {0x038C, 1405},
    {0x038E, 2240}, {0x038F, 1386}, {0x0390, 7148}, {0x0391, 138}, {0x0392, 227}, {0x0393, 673},
    {0x0394, 385}, {0x0395, 603}, {0x0396, 2450}, {0x0397, 631}, {0x0398, 2029}, {0x0399, 978},
    {0x039A, 1043}, {0x039B, 1081}, {0x039C, 1167}, {0x039D, 1225}, {0x039E, 2329}, {0x039F, 1397},
    {0x03A0, 1481}, {0x03A1, 1542}, {0x03A3, 1985}, {0x03A4, 2000}, {0x03A5, 2207}, {0x03A6, 1477},
    {0x03A7, 342}, {0x03A8, 1484}, {0x03A9, 1380}, {0x03AA, 983}, {0x03AB, 2224}, {0x03AC, 4990},
    {0x03AD, 6385}, {0x03AE, 6440}, {0x03AF, 7166}, {0x03B0, 9378}, {0x03B1, 4984}, {0x03B2, 5350},
    {0x03B3, 6703}, {0x03B4, 6002}, {0x03B5, 6377}, {0x03B6, 9595}, {0x03B7, 6436}, {0x03B8, 8942},
    {0x03B9, 7130}, {0x03BA, 7209}, {0x03BB, 7250}, {0x03BC, 7421}, {0x03BD, 7592}, {0x03BE, 9479},
    {0x03BF, 7713}, {0x03C0, 8216}, {0x03C1, 8594}, {0x03C2, 8776}, {0x03C3, 8770}, {0x03C4, 8903},
    {0x03C5, 9354}, {0x03C6, 8207}, {0x03C7, 5733}, {0x03C8, 8296}, {0x03C9, 7689}, {0x03CA, 7135},
    {0x03CB, 9362}, {0x03CC, 7721}, {0x03CD, 9399}, {0x03CE, 7702}, {0x03D1, 8948}, {0x03D2, 2215},
    {0x03D5, 8211}, {0x03D6, 7695}, {0x0401, 2597}, {0x0402, 2877}, {0x0403, 2887}, {0x0404, 2897},
    {0x0405, 2907}, {0x0406, 2917}, {0x0407, 2927}, {0x0408, 2937}, {0x0409, 2947}, {0x040A, 2957},
    {0x040B, 2967}, {0x040C, 2977}, {0x040E, 2987}, {0x040F, 3477}, {0x0410, 2537}, {0x0411, 2547},
    {0x0412, 2557}, {0x0413, 2567}, {0x0414, 2577}, {0x0415, 2587}, {0x0416, 2607}, {0x0417, 2617},
    {0x0418, 2627}, {0x0419, 2637}, {0x041A, 2647}, {0x041B, 2657}, {0x041C, 2667}, {0x041D, 2677},
    {0x041E, 2687}, {0x041F, 2697}, {0x0420, 2707}, {0x0421, 2717}, {0x0422, 2727}, {0x0423, 2737},
    {0x0424, 2747}, {0x0425, 2757}, {0x0426, 2767}, {0x0427, 2777}, {0x0428, 2787}, {0x0429, 2797},
    {0x042A, 2807}, {0x042B, 2817}, {0x042C, 2827}, {0x042D, 2837}, {0x042E, 2847}, {0x042F, 2857},
    {0x0430, 3017}, {0x0431, 3027}, {0x0432, 3037}, {0x0433, 3047}, {0x0434, 3057}, {0x0435, 3067},
    {0x0436, 3087}, {0x0437, 3097}, {0x0438, 3107}, {0x0439, 3117}, {0x043A, 3127}, {0x043B, 3137},
    {0x043C, 3147}, {0x043D, 3157}, {0x043E, 3167}, {0x043F, 3177}, {0x0440, 3187}, {0x0441, 3197},
    {0x0442, 3207}, {0x0443, 3217}, {0x0444, 3227}, {0x0445, 3237}, {0x0446, 3247}, {0x0447, 3257},
    {0x0448, 3267}, {0x0449, 3277}, {0x044A, 3287}, {0x044B, 3297}, {0x044C, 3307}, {0x044D, 3317},
    {0x044E, 3327}, {0x044F, 3337}, {0x0451, 3077}, {0x0452, 3357}, {0x0453, 3367}, {0x0454, 3377},
    {0x0455, 3387}, {0x0456, 3397}, {0x0457, 3407}, {0x0458, 3417}, {0x0459, 3427}, {0x045A, 3437},
    {0x045B, 3447}, {0x045C, 3457}, {0x045E, 3467}, {0x045F, 3527}, {0x0462, 3487}, {0x0463, 3537},
    {0x0472, 3497}, {0x0473, 3547}, {0x0474, 3507}, {0x0475, 3557}, {0x0490, 2867}, {0x0491, 3347},
    {0x04D9, 3587}, {0x05B0, 4761}, {0x05B1, 4781}, {0x05B2, 4771}, {0x05B3, 4791}, {0x05B4, 4701},
    {0x05B5, 4711}, {0x05B6, 4721}, {0x05B7, 4751}, {0x05B8, 4741}, {0x05B9, 4821}, {0x05BB, 4731},
    {0x05BC, 4831}, {0x05BD, 4841}, {0x05BE, 4331}, {0x05BF, 4851}, {0x05C0, 4861}, {0x05C1, 4811},
    {0x05C2, 4801}, {0x05C3, 4341}, {0x05D0, 4351}, {0x05D1, 4361}, {0x05D2, 4371}, {0x05D3, 4381},
    {0x05D4, 4391}, {0x05D5, 4401}, {0x05D6, 4411}, {0x05D7, 4421}, {0x05D8, 4431}, {0x05D9, 4441},
    {0x05DA, 4451}, {0x05DB, 4461}, {0x05DC, 4471}, {0x05DD, 4481}, {0x05DE, 4491}, {0x05DF, 4501},
    {0x05E0, 4511}, {0x05E1, 4521}, {0x05E2, 4531}, {0x05E3, 4541}, {0x05E4, 4551}, {0x05E5, 4561},
    {0x05E6, 4571}, {0x05E7, 4581}, {0x05E8, 4591}, {0x05E9, 4601}, {0x05EA, 4611}, {0x05F0, 4661},
    {0x05F1, 4671}, {0x05F2, 4681}, {0x060C, 3631}, {0x061B, 3741}, {0x061F, 3751}, {0x0621, 3761},
    {0x0622, 3771}, {0x0623, 3781}, {0x0624, 3791}, {0x0625, 3801}, {0x0626, 3811}, {0x0627, 3821},
    {0x0628, 3831}, {0x0629, 3841}, {0x062A, 3851}, {0x062B, 3861}, {0x062C, 3871}, {0x062D, 3881},
    {0x062E, 3891}, {0x062F, 3901}, {0x0630, 3911}, {0x0631, 3921}, {0x0632, 3931}, {0x0633, 3941},
    {0x0634, 3951}, {0x0635, 3961}, {0x0636, 3971}, {0x0637, 3981}, {0x0638, 3991}, {0x0639, 4001},
    {0x063A, 4011}, {0x0640, 4021}, {0x0641, 4031}, {0x0642, 4041}, {0x0643, 4051}, {0x0644, 4061},
    {0x0645, 4071}, {0x0646, 4081}, {0x0647, 4201}, {0x0648, 4091}, {0x0649, 4101}, {0x064A, 4111},
    {0x064B, 4121}, {0x064C, 4131}, {0x064D, 4141}, {0x064E, 4151}, {0x064F, 4161}, {0x0650, 4171},
    {0x0651, 4181}, {0x0652, 4191}, {0x0660, 3641}, {0x0661, 3651}, {0x0662, 3661}, {0x0663, 3671},
    {0x0664, 3681}, {0x0665, 3691}, {0x0666, 3701}, {0x0667, 3711}, {0x0668, 3721}, {0x0669, 3731},
    {0x066A, 3621}, {0x066D, 4951}, {0x0679, 4261}, {0x067E, 4221}, {0x0686, 4231}, {0x0688, 4271},
    {0x0691, 4281}, {0x0698, 4241}, {0x06A4, 4211}, {0x06AF, 4251}, {0x06BA, 4291}, {0x06D2, 4301},
    {0x06D5, 4311}, {0x1E80, 2313}, {0x1E81, 9470}, {0x1E82, 2284}, {0x1E83, 9429}, {0x1E84, 2303},
    {0x1E85, 9448}, {0x1EF2, 2397}, {0x1EF3, 9517}, {0x200C, 4941}, {0x200D, 3613}, {0x200E, 3597},
    {0x200F, 3605}, {0x2012, 6544}, {0x2013, 6358}, {0x2014, 6342}, {0x2015, 2527}, {0x2017, 9308},
    {0x2018, 8405}, {0x2019, 8429}, {0x201A, 8440}, {0x201B, 8415}, {0x201C, 8378}, {0x201D, 8391},
    {0x201E, 8365}, {0x2020, 5946}, {0x2021, 5953}, {0x2022, 5605}, {0x2024, 7738}, {0x2025, 9163},
    {0x2026, 6325}, {0x202C, 4911}, {0x202D, 4921}, {0x202E, 4931}, {0x2030, 8188}, {0x2032, 7404},
    {0x2033, 8678}, {0x2039, 6845}, {0x203A, 6859}, {0x203C, 6460}, {0x2044, 6686}, {0x2070, 9582},
    {0x2074, 6673}, {0x2075, 6619}, {0x2076, 8819}, {0x2077, 8750}, {0x2078, 6303}, {0x2079, 7532},
    {0x207D, 7984}, {0x207E, 8070}, {0x207F, 7575}, {0x2080, 9556}, {0x2081, 7781}, {0x2082, 9178},
    {0x2083, 8980}, {0x2084, 6647}, {0x2085, 6593}, {0x2086, 8795}, {0x2087, 8722}, {0x2088, 6275},
    {0x2089, 7506}, {0x208D, 7966}, {0x208E, 8051}, {0x20A1, 5792}, {0x20A3, 6695}, {0x20A4, 7305},
    {0x20A7, 8200}, {0x20AA, 4321}, {0x20AB, 6142}, {0x20AC, 657}, {0x2105, 4881}, {0x2111, 934},
    {0x2113, 4891}, {0x2116, 4901}, {0x2118, 9458}, {0x211C, 1533}, {0x211E, 8234}, {0x2122, 9078},
    {0x2126, 1380}, {0x212E, 6416}, {0x2135, 4978}, {0x2153, 7828}, {0x2154, 9214}, {0x215B, 7753},
    {0x215C, 8967}, {0x215D, 6581}, {0x215E, 8709}, {0x2190, 5205}, {0x2191, 5226}, {0x2192, 5215},
    {0x2193, 5182}, {0x2194, 5108}, {0x2195, 5234}, {0x21A8, 5244}, {0x21B5, 5627}, {0x21D0, 5144},
    {0x21D1, 5171}, {0x21D2, 5157}, {0x21D3, 5131}, {0x21D4, 5118}, {0x2200, 9328}, {0x2202, 8102},
    {0x2203, 6509}, {0x2205, 6349}, {0x2206, 385}, {0x2207, 6770}, {0x2208, 6317}, {0x2209, 7545},
    {0x220B, 8878}, {0x220F, 8247}, {0x2211, 8887}, {0x2212, 7398}, {0x2215, 6686}, {0x2217, 5301},
    {0x2219, 8129}, {0x221A, 8476}, {0x221D, 8283}, {0x221E, 7025}, {0x221F, 7873}, {0x2220, 5034},
    {0x2227, 7313}, {0x2228, 7335}, {0x2229, 7076}, {0x222A, 9322}, {0x222B, 7034}, {0x2234, 8932},
    {0x223C, 8783}, {0x2245, 5852}, {0x2248, 5079}, {0x2260, 7556}, {0x2261, 6404}, {0x2264, 7287},
    {0x2265, 6803}, {0x2282, 8255}, {0x2283, 8268}, {0x2284, 7565}, {0x2286, 8514}, {0x2287, 8527},
    {0x2295, 5759}, {0x2297, 5744}, {0x22A5, 8174}, {0x22C5, 6188}, {0x2302, 6913}, {0x2310, 8580},
    {0x2320, 7065}, {0x2321, 7043}, {0x2329, 5040}, {0x232A, 5050}, {0x2500, 1646}, {0x2502, 1655},
    {0x250C, 1565}, {0x2510, 1583}, {0x2514, 1574}, {0x2518, 1592}, {0x251C, 1628}, {0x2524, 1637},
    {0x252C, 1610}, {0x2534, 1619}, {0x253C, 1601}, {0x2550, 1817}, {0x2551, 1709}, {0x2552, 1889},
    {0x2553, 1898}, {0x2554, 1781}, {0x2555, 1691}, {0x2556, 1682}, {0x2557, 1718}, {0x2558, 1880},
    {0x2559, 1871}, {0x255A, 1772}, {0x255B, 1745}, {0x255C, 1736}, {0x255D, 1727}, {0x255E, 1754},
    {0x255F, 1763}, {0x2560, 1808}, {0x2561, 1664}, {0x2562, 1673}, {0x2563, 1700}, {0x2564, 1853},
    {0x2565, 1862}, {0x2566, 1799}, {0x2567, 1835}, {0x2568, 1844}, {0x2569, 1790}, {0x256A, 1916},
    {0x256B, 1907}, {0x256C, 1826}, {0x2580, 9346}, {0x2584, 6082}, {0x2588, 5355}, {0x258C, 7297},
    {0x2590, 8613}, {0x2591, 7376}, {0x2592, 8764}, {0x2593, 6074}, {0x25A0, 6555}, {0x25A1, 776},
    {0x25AA, 762}, {0x25AB, 769}, {0x25AC, 6565}, {0x25B2, 9141}, {0x25BA, 9133}, {0x25BC, 9117},
    {0x25C4, 9125}, {0x25CA, 7351}, {0x25CB, 5737}, {0x25CF, 755}, {0x25D8, 7089}, {0x25D9, 7099},
    {0x25E6, 7837}, {0x263A, 8837}, {0x263B, 7109}, {0x263C, 8897}, {0x2640, 6523}, {0x2642, 7393},
    {0x2660, 8853}, {0x2663, 5781}, {0x2665, 6893}, {0x2666, 6008}, {0x266A, 7433}, {0x266B, 7445},
    {0xF6BE, 6179}, {0xF6BF, 1071}, {0xF6C0, 7310}, {0xF6C1, 1951}, {0xF6C2, 8644}, {0xF6C3, 5812},
    {0xF6C4, 2997}, {0xF6C5, 3007}, {0xF6C6, 3517}, {0xF6C7, 3567}, {0xF6C8, 3577}, {0xF6C9, 77},
    {0xF6CA, 259}, {0xF6CB, 391}, {0xF6CC, 400}, {0xF6CD, 414}, {0xF6CE, 729}, {0xF6CF, 807},
    {0xF6D0, 1141}, {0xF6D1, 5910}, {0xF6D2, 5919}, {0xF6D3, 5963}, {0xF6D4, 5927}, {0xF6D5, 5936},
    {0xF6D6, 5972}, {0xF6D7, 6025}, {0xF6D8, 6039}, {0xF6D9, 5886}, {0xF6DA, 8566}, {0xF6DB, 9102},
    {0xF6DC, 7763}, {0xF6DD, 8621}, {0xF6DE, 9022}, {0xF6DF, 5694}, {0xF6E0, 5720}, {0xF6E1, 5824},
    {0xF6E2, 5838}, {0xF6E3, 6097}, {0xF6E4, 6127}, {0xF6E5, 6939}, {0xF6E6, 6954}, {0xF6E7, 8144},
    {0xF6E8, 8159}, {0xF6E9, 5314}, {0xF6EA, 5595}, {0xF6EB, 6196}, {0xF6EC, 6426}, {0xF6ED, 7176},
    {0xF6EE, 7366}, {0xF6EF, 7411}, {0xF6F0, 7903}, {0xF6F1, 8603}, {0xF6F2, 8859}, {0xF6F3, 9149},
    {0xF6F4, 232}, {0xF6F5, 265}, {0xF6F6, 346}, {0xF6F7, 442}, {0xF6F8, 820}, {0xF6F9, 1120},
    {0xF6FA, 1233}, {0xF6FB, 1321}, {0xF6FC, 1546}, {0xF6FD, 1939}, {0xF6FE, 2052}, {0xF6FF, 2427},
    {0xF721, 6497}, {0xF724, 6112}, {0xF726, 5019}, {0xF730, 9569}, {0xF731, 7793}, {0xF732, 9190},
    {0xF733, 8994}, {0xF734, 6660}, {0xF735, 6606}, {0xF736, 8807}, {0xF737, 8736}, {0xF738, 6289},
    {0xF739, 7519}, {0xF73F, 8342}, {0xF760, 735}, {0xF761, 199}, {0xF762, 243}, {0xF763, 362},
    {0xF764, 457}, {0xF765, 624}, {0xF766, 664}, {0xF767, 746}, {0xF768, 800}, {0xF769, 1006},
    {0xF76A, 1034}, {0xF76B, 1062}, {0xF76C, 1132}, {0xF76D, 1160}, {0xF76E, 1199}, {0xF76F, 1449},
    {0xF770, 1488}, {0xF771, 1497}, {0xF772, 1556}, {0xF773, 1991}, {0xF774, 2063}, {0xF775, 2259},
    {0xF776, 2275}, {0xF777, 2320}, {0xF778, 2332}, {0xF779, 2404}, {0xF77A, 2455}, {0xF7A1, 6481},
    {0xF7A2, 5707}, {0xF7A8, 428}, {0xF7AF, 1148}, {0xF7B4, 83}, {0xF7B8, 329}, {0xF7BF, 8324},
    {0xF7E0, 126}, {0xF7E1, 29}, {0xF7E2, 60}, {0xF7E3, 213}, {0xF7E4, 104}, {0xF7E5, 188},
    {0xF7E6, 14}, {0xF7E7, 292}, {0xF7E8, 571}, {0xF7E9, 473}, {0xF7EA, 511}, {0xF7EB, 538},
    {0xF7EC, 950}, {0xF7ED, 850}, {0xF7EE, 881}, {0xF7EF, 908}, {0xF7F0, 648}, {0xF7F1, 1213},
    {0xF7F2, 1340}, {0xF7F3, 1248}, {0xF7F4, 1279}, {0xF7F5, 1463}, {0xF7F6, 1306}, {0xF7F8, 1437},
    {0xF7F9, 2159}, {0xF7FA, 2079}, {0xF7FB, 2110}, {0xF7FC, 2137}, {0xF7FD, 2348}, {0xF7FE, 2041},
    {0xF7FF, 2382}, {0xF8E5, 8484}, {0xF8E6, 5257}, {0xF8E7, 5192}, {0xF8E8, 8553}, {0xF8E9, 5872},
    {0xF8EA, 9088}, {0xF8EB, 8002}, {0xF8EC, 7954}, {0xF8ED, 7942}, {0xF8EE, 5507}, {0xF8EF, 5493},
    {0xF8F0, 5479}, {0xF8F1, 5404}, {0xF8F2, 5391}, {0xF8F3, 5379}, {0xF8F4, 5361}, {0xF8F5, 7054},
    {0xF8F6, 8089}, {0xF8F7, 8038}, {0xF8F8, 8025}, {0xF8F9, 5564}, {0xF8FA, 5549}, {0xF8FB, 5534},
    {0xF8FC, 5454}, {0xF8FD, 5440}, {0xF8FE, 5427}, {0xFB00, 6530}, {0xFB01, 6541}, {0xFB02, 6632},
    {0xFB03, 6533}, {0xFB04, 6537}, {0xFB1F, 4651}, {0xFB2A, 4621}, {0xFB2B, 4631}, {0xFB35, 4691},
    {0xFB4B, 4641},
};

/* Adobe Glyph List 1.2, by name (byte order), every name once. */
const pdfw_glyph_entry PDFW_GLYPH_UNICODE_TABLE[PDFW_GLYPH_UNICODE_COUNT] = {
    {0x0041, 1}, {0x00C6, 3}, {0x01FC, 6}, {0xF7E6, 14}, {0x00C1, 22}, {0xF7E1, 29},
    {0x0102, 41}, {0x00C2, 48}, {0xF7E2, 60}, {0xF6C9, 77}, {0xF7B4, 83}, {0x00C4, 94},
    {0xF7E4, 104}, {0x00C0, 119}, {0xF7E0, 126}, {0x0391, 138}, {0x0386, 144}, {0x0100, 155},
    {0x0104, 163}, {0x00C5, 171}, {0x01FA, 177}, {0xF7E5, 188}, {0xF761, 199}, {0x00C3, 206},
    {0xF7E3, 213}, {0x0042, 225}, {0x0392, 227}, {0xF6F4, 232}, {0xF762, 243}, {0x0043, 250},
    {0x0106, 252}, {0xF6CA, 259}, {0xF6F5, 265}, {0x010C, 276}, {0x00C7, 283}, {0xF7E7, 292},
    {0x0108, 306}, {0x010A, 318}, {0xF7B8, 329}, {0x03A7, 342}, {0xF6F6, 346}, {0xF763, 362},
    {0x0044, 369}, {0x010E, 371}, {0x0110, 378}, {0x0394, 385}, {0xF6CB, 391}, {0xF6CC, 400},
    {0xF6CD, 414}, {0xF7A8, 428}, {0xF6F7, 442}, {0xF764, 457}, {0x0045, 464}, {0x00C9, 466},
    {0xF7E9, 473}, {0x0114, 485}, {0x011A, 492}, {0x00CA, 499}, {0xF7EA, 511}, {0x00CB, 528},
    {0xF7EB, 538}, {0x0116, 553}, {0x00C8, 564}, {0xF7E8, 571}, {0x0112, 583}, {0x014A, 591},
    {0x0118, 595}, {0x0395, 603}, {0x0388, 611}, {0xF765, 624}, {0x0397, 631}, {0x0389, 635},
    {0x00D0, 644}, {0xF7F0, 648}, {0x20AC, 657}, {0x0046, 662}, {0xF766, 664}, {0x0047, 671},
    {0x0393, 673}, {0x011E, 679}, {0x01E6, 686}, {0x011C, 693}, {0x0122, 705}, {0x0120, 718},
    {0xF6CE, 729}, {0xF760, 735}, {0xF767, 746}, {0x0048, 753}, {0x25CF, 755}, {0x25AA, 762},
    {0x25AB, 769}, {0x25A1, 776}, {0x0126, 783}, {0x0124, 788}, {0xF768, 800}, {0xF6CF, 807},
    {0xF6F8, 820}, {0x0049, 838}, {0x0132, 840}, {0x00CD, 843}, {0xF7ED, 850}, {0x012C, 862},
    {0x00CE, 869}, {0xF7EE, 881}, {0x00CF, 898}, {0xF7EF, 908}, {0x0130, 923}, {0x2111, 934},
    {0x00CC, 943}, {0xF7EC, 950}, {0x012A, 962}, {0x012E, 970}, {0x0399, 978}, {0x03AA, 983},
    {0x038A, 996}, {0xF769, 1006}, {0x0128, 1013}, {0x004A, 1020}, {0x0134, 1022}, {0xF76A, 1034},
    {0x004B, 1041}, {0x039A, 1043}, {0x0136, 1049}, {0xF76B, 1062}, {0x004C, 1069}, {0xF6BF, 1071},
    {0x0139, 1074}, {0x039B, 1081}, {0x013D, 1088}, {0x013B, 1095}, {0x013F, 1108}, {0x0141, 1113},
    {0xF6F9, 1120}, {0xF76C, 1132}, {0x004D, 1139}, {0xF6D0, 1141}, {0xF7AF, 1148}, {0xF76D, 1160},
    {0x039C, 1167}, {0x004E, 1170}, {0x0143, 1172}, {0x0147, 1179}, {0x0145, 1186}, {0xF76E, 1199},
    {0x00D1, 1206}, {0xF7F1, 1213}, {0x039D, 1225}, {0x004F, 1228}, {0x0152, 1230}, {0xF6FA, 1233},
    {0x00D3, 1241}, {0xF7F3, 1248}, {0x014E, 1260}, {0x00D4, 1267}, {0xF7F4, 1279}, {0x00D6, 1296},
    {0xF7F6, 1306}, {0xF6FB, 1321}, {0x00D2, 1333}, {0xF7F2, 1340}, {0x01A0, 1352}, {0x0150, 1358},
    {0x014C, 1372}, {0x03A9, 1380}, {0x038F, 1386}, {0x039F, 1397}, {0x038C, 1405}, {0x00D8, 1418},
    {0x01FE, 1425}, {0xF7F8, 1437}, {0xF76F, 1449}, {0x00D5, 1456}, {0xF7F5, 1463}, {0x0050, 1475},
    {0x03A6, 1477}, {0x03A0, 1481}, {0x03A8, 1484}, {0xF770, 1488}, {0x0051, 1495}, {0xF771, 1497},
    {0x0052, 1504}, {0x0154, 1506}, {0x0158, 1513}, {0x0156, 1520}, {0x211C, 1533}, {0x03A1, 1542},
    {0xF6FC, 1546}, {0xF772, 1556}, {0x0053, 1563}, {0x250C, 1565}, {0x2514, 1574}, {0x2510, 1583},
    {0x2518, 1592}, {0x253C, 1601}, {0x252C, 1610}, {0x2534, 1619}, {0x251C, 1628}, {0x2524, 1637},
    {0x2500, 1646}, {0x2502, 1655}, {0x2561, 1664}, {0x2562, 1673}, {0x2556, 1682}, {0x2555, 1691},
    {0x2563, 1700}, {0x2551, 1709}, {0x2557, 1718}, {0x255D, 1727}, {0x255C, 1736}, {0x255B, 1745},
    {0x255E, 1754}, {0x255F, 1763}, {0x255A, 1772}, {0x2554, 1781}, {0x2569, 1790}, {0x2566, 1799},
    {0x2560, 1808}, {0x2550, 1817}, {0x256C, 1826}, {0x2567, 1835}, {0x2568, 1844}, {0x2564, 1853},
    {0x2565, 1862}, {0x2559, 1871}, {0x2558, 1880}, {0x2552, 1889}, {0x2553, 1898}, {0x256B, 1907},
    {0x256A, 1916}, {0x015A, 1925}, {0x0160, 1932}, {0xF6FD, 1939}, {0x015E, 1951}, {0x015C, 1960},
    {0x0218, 1972}, {0x03A3, 1985}, {0xF773, 1991}, {0x0054, 1998}, {0x03A4, 2000}, {0x0166, 2004},
    {0x0164, 2009}, {0x0162, 2016}, {0x0398, 2029}, {0x00DE, 2035}, {0xF7FE, 2041}, {0xF6FE, 2052},
    {0xF774, 2063}, {0x0055, 2070}, {0x00DA, 2072}, {0xF7FA, 2079}, {0x016C, 2091}, {0x00DB, 2098},
    {0xF7FB, 2110}, {0x00DC, 2127}, {0xF7FC, 2137}, {0x00D9, 2152}, {0xF7F9, 2159}, {0x01AF, 2171},
    {0x0170, 2177}, {0x016A, 2191}, {0x0172, 2199}, {0x03A5, 2207}, {0x03D2, 2215}, {0x03AB, 2224},
    {0x038E, 2240}, {0x016E, 2253}, {0xF775, 2259}, {0x0168, 2266}, {0x0056, 2273}, {0xF776, 2275},
    {0x0057, 2282}, {0x1E82, 2284}, {0x0174, 2291}, {0x1E84, 2303}, {0x1E80, 2313}, {0xF777, 2320},
    {0x0058, 2327}, {0x039E, 2329}, {0xF778, 2332}, {0x0059, 2339}, {0x00DD, 2341}, {0xF7FD, 2348},
    {0x0176, 2360}, {0x0178, 2372}, {0xF7FF, 2382}, {0x1EF2, 2397}, {0xF779, 2404}, {0x005A, 2411},
    {0x0179, 2413}, {0x017D, 2420}, {0xF6FF, 2427}, {0x017B, 2439}, {0x0396, 2450}, {0xF77A, 2455},
    {0x0061, 2462}, {0x00E1, 2464}, {0x0103, 2471}, {0x00E2, 2478}, {0x00B4, 2490}, {0x0301, 2496},
    {0x00E4, 2506}, {0x00E6, 2516}, {0x01FD, 2519}, {0x2015, 2527}, {0x0410, 2537}, {0x0411, 2547},
    {0x0412, 2557}, {0x0413, 2567}, {0x0414, 2577}, {0x0415, 2587}, {0x0401, 2597}, {0x0416, 2607},
    {0x0417, 2617}, {0x0418, 2627}, {0x0419, 2637}, {0x041A, 2647}, {0x041B, 2657}, {0x041C, 2667},
    {0x041D, 2677}, {0x041E, 2687}, {0x041F, 2697}, {0x0420, 2707}, {0x0421, 2717}, {0x0422, 2727},
    {0x0423, 2737}, {0x0424, 2747}, {0x0425, 2757}, {0x0426, 2767}, {0x0427, 2777}, {0x0428, 2787},
    {0x0429, 2797}, {0x042A, 2807}, {0x042B, 2817}, {0x042C, 2827}, {0x042D, 2837}, {0x042E, 2847},
    {0x042F, 2857}, {0x0490, 2867}, {0x0402, 2877}, {0x0403, 2887}, {0x0404, 2897}, {0x0405, 2907},
    {0x0406, 2917}, {0x0407, 2927}, {0x0408, 2937}, {0x0409, 2947}, {0x040A, 2957}, {0x040B, 2967},
    {0x040C, 2977}, {0x040E, 2987}, {0xF6C4, 2997}, {0xF6C5, 3007}, {0x0430, 3017}, {0x0431, 3027},
    {0x0432, 3037}, {0x0433, 3047}, {0x0434, 3057}, {0x0435, 3067}, {0x0451, 3077}, {0x0436, 3087},
    {0x0437, 3097}, {0x0438, 3107}, {0x0439, 3117}, {0x043A, 3127}, {0x043B, 3137}, {0x043C, 3147},
    {0x043D, 3157}, {0x043E, 3167}, {0x043F, 3177}, {0x0440, 3187}, {0x0441, 3197}, {0x0442, 3207},
    {0x0443, 3217}, {0x0444, 3227}, {0x0445, 3237}, {0x0446, 3247}, {0x0447, 3257}, {0x0448, 3267},
    {0x0449, 3277}, {0x044A, 3287}, {0x044B, 3297}, {0x044C, 3307}, {0x044D, 3317}, {0x044E, 3327},
    {0x044F, 3337}, {0x0491, 3347}, {0x0452, 3357}, {0x0453, 3367}, {0x0454, 3377}, {0x0455, 3387},
    {0x0456, 3397}, {0x0457, 3407}, {0x0458, 3417}, {0x0459, 3427}, {0x045A, 3437}, {0x045B, 3447},
    {0x045C, 3457}, {0x045E, 3467}, {0x040F, 3477}, {0x0462, 3487}, {0x0472, 3497}, {0x0474, 3507},
    {0xF6C6, 3517}, {0x045F, 3527}, {0x0463, 3537}, {0x0473, 3547}, {0x0475, 3557}, {0xF6C7, 3567},
    {0xF6C8, 3577}, {0x04D9, 3587}, {0x200E, 3597}, {0x200F, 3605}, {0x200D, 3613}, {0x066A, 3621},
    {0x060C, 3631}, {0x0660, 3641}, {0x0661, 3651}, {0x0662, 3661}, {0x0663, 3671}, {0x0664, 3681},
    {0x0665, 3691}, {0x0666, 3701}, {0x0667, 3711}, {0x0668, 3721}, {0x0669, 3731}, {0x061B, 3741},
    {0x061F, 3751}, {0x0621, 3761}, {0x0622, 3771}, {0x0623, 3781}, {0x0624, 3791}, {0x0625, 3801},
    {0x0626, 3811}, {0x0627, 3821}, {0x0628, 3831}, {0x0629, 3841}, {0x062A, 3851}, {0x062B, 3861},
    {0x062C, 3871}, {0x062D, 3881}, {0x062E, 3891}, {0x062F, 3901}, {0x0630, 3911}, {0x0631, 3921},
    {0x0632, 3931}, {0x0633, 3941}, {0x0634, 3951}, {0x0635, 3961}, {0x0636, 3971}, {0x0637, 3981},
    {0x0638, 3991}, {0x0639, 4001}, {0x063A, 4011}, {0x0640, 4021}, {0x0641, 4031}, {0x0642, 4041},
    {0x0643, 4051}, {0x0644, 4061}, {0x0645, 4071}, {0x0646, 4081}, {0x0648, 4091}, {0x0649, 4101},
    {0x064A, 4111}, {0x064B, 4121}, {0x064C, 4131}, {0x064D, 4141}, {0x064E, 4151}, {0x064F, 4161},
    {0x0650, 4171}, {0x0651, 4181}, {0x0652, 4191}, {0x0647, 4201}, {0x06A4, 4211}, {0x067E, 4221},
    {0x0686, 4231}, {0x0698, 4241}, {0x06AF, 4251}, {0x0679, 4261}, {0x0688, 4271}, {0x0691, 4281},
    {0x06BA, 4291}, {0x06D2, 4301}, {0x06D5, 4311}, {0x20AA, 4321}, {0x05BE, 4331}, {0x05C3, 4341},
    {0x05D0, 4351}, {0x05D1, 4361}, {0x05D2, 4371}, {0x05D3, 4381}, {0x05D4, 4391}, {0x05D5, 4401},
    {0x05D6, 4411}, {0x05D7, 4421}, {0x05D8, 4431}, {0x05D9, 4441}, {0x05DA, 4451}, {0x05DB, 4461},
    {0x05DC, 4471}, {0x05DD, 4481}, {0x05DE, 4491}, {0x05DF, 4501}, {0x05E0, 4511}, {0x05E1, 4521},
    {0x05E2, 4531}, {0x05E3, 4541}, {0x05E4, 4551}, {0x05E5, 4561}, {0x05E6, 4571}, {0x05E7, 4581},
    {0x05E8, 4591}, {0x05E9, 4601}, {0x05EA, 4611}, {0xFB2A, 4621}, {0xFB2B, 4631}, {0xFB4B, 4641},
    {0xFB1F, 4651}, {0x05F0, 4661}, {0x05F1, 4671}, {0x05F2, 4681}, {0xFB35, 4691}, {0x05B4, 4701},
    {0x05B5, 4711}, {0x05B6, 4721}, {0x05BB, 4731}, {0x05B8, 4741}, {0x05B7, 4751}, {0x05B0, 4761},
    {0x05B2, 4771}, {0x05B1, 4781}, {0x05B3, 4791}, {0x05C2, 4801}, {0x05C1, 4811}, {0x05B9, 4821},
    {0x05BC, 4831}, {0x05BD, 4841}, {0x05BF, 4851}, {0x05C0, 4861}, {0x02BC, 4871}, {0x2105, 4881},
    {0x2113, 4891}, {0x2116, 4901}, {0x202C, 4911}, {0x202D, 4921}, {0x202E, 4931}, {0x200C, 4941},
    {0x066D, 4951}, {0x02BD, 4961}, {0x00E0, 4971}, {0x2135, 4978}, {0x03B1, 4984}, {0x03AC, 4990},
    {0x0101, 5001}, {0x0026, 5009}, {0xF726, 5019}, {0x2220, 5034}, {0x2329, 5040}, {0x232A, 5050},
    {0x0387, 5061}, {0x0105, 5071}, {0x2248, 5079}, {0x00E5, 5091}, {0x01FB, 5097}, {0x2194, 5108},
    {0x21D4, 5118}, {0x21D3, 5131}, {0x21D0, 5144}, {0x21D2, 5157}, {0x21D1, 5171}, {0x2193, 5182},
    {0xF8E7, 5192}, {0x2190, 5205}, {0x2192, 5215}, {0x2191, 5226}, {0x2195, 5234}, {0x21A8, 5244},
    {0xF8E6, 5257}, {0x005E, 5269}, {0x007E, 5281}, {0x002A, 5292}, {0x2217, 5301}, {0xF6E9, 5314},
    {0x0040, 5324}, {0x00E3, 5327}, {0x0062, 5334}, {0x005C, 5336}, {0x007C, 5346}, {0x03B2, 5350},
    {0x2588, 5355}, {0xF8F4, 5361}, {0x007B, 5369}, {0xF8F3, 5379}, {0xF8F2, 5391}, {0xF8F1, 5404},
    {0x007D, 5416}, {0xF8FE, 5427}, {0xF8FD, 5440}, {0xF8FC, 5454}, {0x005B, 5467}, {0xF8F0, 5479},
    {0xF8EF, 5493}, {0xF8EE, 5507}, {0x005D, 5521}, {0xF8FB, 5534}, {0xF8FA, 5549}, {0xF8F9, 5564},
    {0x02D8, 5579}, {0x00A6, 5585}, {0xF6EA, 5595}, {0x2022, 5605}, {0x0063, 5612}, {0x0107, 5614},
    {0x02C7, 5621}, {0x21B5, 5627}, {0x010D, 5642}, {0x00E7, 5649}, {0x0109, 5658}, {0x010B, 5670},
    {0x00B8, 5681}, {0x00A2, 5689}, {0xF6DF, 5694}, {0xF7A2, 5707}, {0xF6E0, 5720}, {0x03C7, 5733},
    {0x25CB, 5737}, {0x2297, 5744}, {0x2295, 5759}, {0x02C6, 5770}, {0x2663, 5781}, {0x003A, 5786},
    {0x20A1, 5792}, {0x002C, 5806}, {0xF6C3, 5812}, {0xF6E1, 5824}, {0xF6E2, 5838}, {0x2245, 5852},
    {0x00A9, 5862}, {0xF8E9, 5872}, {0xF6D9, 5886}, {0x00A4, 5901}, {0xF6D1, 5910}, {0xF6D2, 5919},
    {0xF6D4, 5927}, {0xF6D5, 5936}, {0x0064, 5944}, {0x2020, 5946}, {0x2021, 5953}, {0xF6D3, 5963},
    {0xF6D6, 5972}, {0x010F, 5981}, {0x0111, 5988}, {0x00B0, 5995}, {0x03B4, 6002}, {0x2666, 6008},
    {0x00A8, 6016}, {0xF6D7, 6025}, {0xF6D8, 6039}, {0x0385, 6053}, {0x00F7, 6067}, {0x2593, 6074},
    {0x2584, 6082}, {0x0024, 6090}, {0xF6E3, 6097}, {0xF724, 6112}, {0xF6E4, 6127}, {0x20AB, 6142},
    {0x02D9, 6147}, {0x0323, 6157}, {0x0131, 6170}, {0xF6BE, 6179}, {0x22C5, 6188}, {0xF6EB, 6196},
    {0x0065, 6206}, {0x00E9, 6208}, {0x0115, 6215}, {0x011B, 6222}, {0x00EA, 6229}, {0x00EB, 6241},
    {0x0117, 6251}, {0x00E8, 6262}, {0x0038, 6269}, {0x2088, 6275}, {0xF738, 6289}, {0x2078, 6303},
    {0x2208, 6317}, {0x2026, 6325}, {0x0113, 6334}, {0x2014, 6342}, {0x2205, 6349}, {0x2013, 6358},
    {0x014B, 6365}, {0x0119, 6369}, {0x03B5, 6377}, {0x03AD, 6385}, {0x003D, 6398}, {0x2261, 6404},
    {0x212E, 6416}, {0xF6EC, 6426}, {0x03B7, 6436}, {0x03AE, 6440}, {0x00F0, 6449}, {0x0021, 6453},
    {0x203C, 6460}, {0x00A1, 6470}, {0xF7A1, 6481}, {0xF721, 6497}, {0x2203, 6509}, {0x0066, 6521},
    {0x2640, 6523}, {0xFB00, 6530}, {0xFB03, 6533}, {0xFB04, 6537}, {0xFB01, 6541}, {0x2012, 6544},
    {0x25A0, 6555}, {0x25AC, 6565}, {0x0035, 6576}, {0x215D, 6581}, {0x2085, 6593}, {0xF735, 6606},
    {0x2075, 6619}, {0xFB02, 6632}, {0x0192, 6635}, {0x0034, 6642}, {0x2084, 6647}, {0xF734, 6660},
    {0x2074, 6673}, {0x2044, 6686}, {0x20A3, 6695}, {0x0067, 6701}, {0x03B3, 6703}, {0x011F, 6709},
    {0x01E7, 6716}, {0x011D, 6723}, {0x0123, 6735}, {0x0121, 6748}, {0x00DF, 6759}, {0x2207, 6770},
    {0x0060, 6779}, {0x0300, 6785}, {0x003E, 6795}, {0x2265, 6803}, {0x00AB, 6816}, {0x00BB, 6830},
    {0x2039, 6845}, {0x203A, 6859}, {0x0068, 6874}, {0x0127, 6876}, {0x0125, 6881}, {0x2665, 6893},
    {0x0309, 6899}, {0x2302, 6913}, {0x02DD, 6919}, {0x002D, 6932}, {0xF6E5, 6939}, {0xF6E6, 6954},
    {0x0069, 6969}, {0x00ED, 6971}, {0x012D, 6978}, {0x00EE, 6985}, {0x00EF, 6997}, {0x00EC, 7007},
    {0x0133, 7014}, {0x012B, 7017}, {0x221E, 7025}, {0x222B, 7034}, {0x2321, 7043}, {0xF8F5, 7054},
    {0x2320, 7065}, {0x2229, 7076}, {0x25D8, 7089}, {0x25D9, 7099}, {0x263B, 7109}, {0x012F, 7122},
    {0x03B9, 7130}, {0x03CA, 7135}, {0x0390, 7148}, {0x03AF, 7166}, {0xF6ED, 7176}, {0x0129, 7186},
    {0x006A, 7193}, {0x0135, 7195}, {0x006B, 7207}, {0x03BA, 7209}, {0x0137, 7215}, {0x0138, 7228},
    {0x006C, 7241}, {0x013A, 7243}, {0x03BB, 7250}, {0x013E, 7257}, {0x013C, 7264}, {0x0140, 7277},
    {0x003C, 7282}, {0x2264, 7287}, {0x258C, 7297}, {0x20A4, 7305}, {0xF6C0, 7310}, {0x2227, 7313},
    {0x00AC, 7324}, {0x2228, 7335}, {0x017F, 7345}, {0x25CA, 7351}, {0x0142, 7359}, {0xF6EE, 7366},
    {0x2591, 7376}, {0x006D, 7384}, {0x00AF, 7386}, {0x2642, 7393}, {0x2212, 7398}, {0x2032, 7404},
    {0xF6EF, 7411}, {0x03BC, 7421}, {0x00D7, 7424}, {0x266A, 7433}, {0x266B, 7445}, {0x006E, 7460},
    {0x0144, 7462}, {0x0149, 7469}, {0x0148, 7481}, {0x0146, 7488}, {0x0039, 7501}, {0x2089, 7506},
    {0xF739, 7519}, {0x2079, 7532}, {0x2209, 7545}, {0x2260, 7556}, {0x2284, 7565}, {0x207F, 7575},
    {0x00F1, 7585}, {0x03BD, 7592}, {0x0023, 7595}, {0x006F, 7606}, {0x00F3, 7608}, {0x014F, 7615},
    {0x00F4, 7622}, {0x00F6, 7634}, {0x0153, 7644}, {0x02DB, 7647}, {0x00F2, 7654}, {0x01A1, 7661},
    {0x0151, 7667}, {0x014D, 7681}, {0x03C9, 7689}, {0x03D6, 7695}, {0x03CE, 7702}, {0x03BF, 7713},
    {0x03CC, 7721}, {0x0031, 7734}, {0x2024, 7738}, {0x215B, 7753}, {0xF6DC, 7763}, {0x00BD, 7773},
    {0x2081, 7781}, {0xF731, 7793}, {0x00BC, 7805}, {0x00B9, 7816}, {0x2153, 7828}, {0x25E6, 7837},
    {0x00AA, 7848}, {0x00BA, 7860}, {0x221F, 7873}, {0x00F8, 7884}, {0x01FF, 7891}, {0xF6F0, 7903},
    {0x00F5, 7913}, {0x0070, 7920}, {0x00B6, 7922}, {0x0028, 7932}, {0xF8ED, 7942}, {0xF8EC, 7954},
    {0x208D, 7966}, {0x207D, 7984}, {0xF8EB, 8002}, {0x0029, 8014}, {0xF8F8, 8025}, {0xF8F7, 8038},
    {0x208E, 8051}, {0x207E, 8070}, {0xF8F6, 8089}, {0x2202, 8102}, {0x0025, 8114}, {0x002E, 8122},
    {0x00B7, 8129}, {0xF6E7, 8144}, {0xF6E8, 8159}, {0x22A5, 8174}, {0x2030, 8188}, {0x20A7, 8200},
    {0x03C6, 8207}, {0x03D5, 8211}, {0x03C0, 8216}, {0x002B, 8219}, {0x00B1, 8224}, {0x211E, 8234},
    {0x220F, 8247}, {0x2282, 8255}, {0x2283, 8268}, {0x221D, 8283}, {0x03C8, 8296}, {0x0071, 8300},
    {0x003F, 8302}, {0x00BF, 8311}, {0xF7BF, 8324}, {0xF73F, 8342}, {0x0022, 8356}, {0x201E, 8365},
    {0x201C, 8378}, {0x201D, 8391}, {0x2018, 8405}, {0x201B, 8415}, {0x2019, 8429}, {0x201A, 8440},
    {0x0027, 8455}, {0x0072, 8467}, {0x0155, 8469}, {0x221A, 8476}, {0xF8E5, 8484}, {0x0159, 8494},
    {0x0157, 8501}, {0x2286, 8514}, {0x2287, 8527}, {0x00AE, 8542}, {0xF8E8, 8553}, {0xF6DA, 8566},
    {0x2310, 8580}, {0x03C1, 8594}, {0x02DA, 8598}, {0xF6F1, 8603}, {0x2590, 8613}, {0xF6DD, 8621},
    {0x0073, 8628}, {0x015B, 8630}, {0x0161, 8637}, {0x015F, 8644}, {0x015D, 8653}, {0x0219, 8665},
    {0x2033, 8678}, {0x00A7, 8685}, {0x003B, 8693}, {0x0037, 8703}, {0x215E, 8709}, {0x2087, 8722},
    {0xF737, 8736}, {0x2077, 8750}, {0x2592, 8764}, {0x03C3, 8770}, {0x03C2, 8776}, {0x223C, 8783},
    {0x0036, 8791}, {0x2086, 8795}, {0xF736, 8807}, {0x2076, 8819}, {0x002F, 8831}, {0x263A, 8837},
    {0x0020, 8847}, {0x2660, 8853}, {0xF6F2, 8859}, {0x00A3, 8869}, {0x220B, 8878}, {0x2211, 8887},
    {0x263C, 8897}, {0x0074, 8901}, {0x03C4, 8903}, {0x0167, 8907}, {0x0165, 8912}, {0x0163, 8919},
    {0x2234, 8932}, {0x03B8, 8942}, {0x03D1, 8948}, {0x00FE, 8955}, {0x0033, 8961}, {0x215C, 8967},
    {0x2083, 8980}, {0xF733, 8994}, {0x00BE, 9008}, {0xF6DE, 9022}, {0x00B3, 9042}, {0x02DC, 9056},
    {0x0303, 9062}, {0x0384, 9072}, {0x2122, 9078}, {0xF8EA, 9088}, {0xF6DB, 9102}, {0x25BC, 9117},
    {0x25C4, 9125}, {0x25BA, 9133}, {0x25B2, 9141}, {0xF6F3, 9149}, {0x0032, 9159}, {0x2025, 9163},
    {0x2082, 9178}, {0xF732, 9190}, {0x00B2, 9202}, {0x2154, 9214}, {0x0075, 9224}, {0x00FA, 9226},
    {0x016D, 9233}, {0x00FB, 9240}, {0x00FC, 9252}, {0x00F9, 9262}, {0x01B0, 9269}, {0x0171, 9275},
    {0x016B, 9289}, {0x005F, 9297}, {0x2017, 9308}, {0x222A, 9322}, {0x2200, 9328}, {0x0173, 9338},
    {0x2580, 9346}, {0x03C5, 9354}, {0x03CB, 9362}, {0x03B0, 9378}, {0x03CD, 9399}, {0x016F, 9412},
    {0x0169, 9418}, {0x0076, 9425}, {0x0077, 9427}, {0x1E83, 9429}, {0x0175, 9436}, {0x1E85, 9448},
    {0x2118, 9458}, {0x1E81, 9470}, {0x0078, 9477}, {0x03BE, 9479}, {0x0079, 9482}, {0x00FD, 9484},
    {0x0177, 9491}, {0x00FF, 9503}, {0x00A5, 9513}, {0x1EF3, 9517}, {0x007A, 9524}, {0x017A, 9526},
    {0x017E, 9533}, {0x017C, 9540}, {0x0030, 9551}, {0x2080, 9556}, {0xF730, 9569}, {0x2070, 9582},
    {0x03B6, 9595},
};

static const uint16_t winansi_unicode[256] = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2022,
    0x20AC, 0x2022, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x2022, 0x017D, 0x2022,
    0x2022, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x2022, 0x017E, 0x0178,
    0x0020, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x002D, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x03BC, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

/* Name offsets into PDFW_GLYPH_NAME_POOL, 0 for an empty code. */
static const uint16_t winansi_glyphs[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 8847, 6453, 8356, 7595,
    6090, 8114, 5009, 8455, 7932, 8014, 5292, 8219, 5806, 6932, 8122, 8831,
    9551, 7734, 9159, 8961, 6642, 6576, 8791, 8703, 6269, 7501, 5786, 8693,
    7282, 6398, 6795, 8302, 5324, 1, 225, 250, 369, 464, 662, 671,
    753, 838, 1020, 1041, 1069, 1139, 1170, 1228, 1475, 1495, 1504, 1563,
    1998, 2070, 2273, 2282, 2327, 2339, 2411, 5467, 5336, 5521, 5269, 9297,
    6779, 2462, 5334, 5612, 5944, 6206, 6521, 6701, 6874, 6969, 7193, 7207,
    7241, 7384, 7460, 7606, 7920, 8300, 8467, 8628, 8901, 9224, 9425, 9427,
    9477, 9482, 9524, 5369, 5346, 5416, 5281, 5605, 657, 5605, 8440, 6635,
    8365, 6325, 5946, 5953, 5770, 8188, 1932, 6845, 1230, 5605, 2420, 5605,
    5605, 8405, 8429, 8378, 8391, 5605, 6358, 6342, 9056, 9078, 8637, 6859,
    7644, 5605, 9533, 2372, 8847, 6470, 5689, 8869, 5901, 9513, 5585, 8685,
    6016, 5862, 7848, 6816, 7324, 6932, 8542, 7386, 5995, 8224, 9202, 9042,
    2490, 7421, 7922, 8129, 5681, 7816, 7860, 6830, 7805, 7773, 9008, 8311,
    119, 22, 48, 206, 94, 171, 3, 283, 564, 466, 499, 528,
    943, 843, 869, 898, 644, 1206, 1333, 1241, 1267, 1456, 1296, 7424,
    1418, 2152, 2072, 2098, 2127, 2341, 2035, 6759, 4971, 2464, 2478, 5327,
    2506, 5091, 2516, 5649, 6262, 6208, 6229, 6241, 7007, 6971, 6985, 6997,
    6449, 7585, 7654, 7608, 7622, 7913, 7634, 6067, 7884, 9262, 9226, 9240,
    9252, 9484, 8955, 9503,
};

const pdfw_encoding PDFW_ENCODING_WINANSI = {
    "winansi", "WinAnsiEncoding", winansi_unicode, winansi_glyphs, {}
};

static const uint16_t macroman_unicode[256] = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000,
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x0000, 0x00C6, 0x00D8,
    0x0000, 0x00B1, 0x0000, 0x0000, 0x00A5, 0x03BC, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x00AA, 0x00BA, 0x0000, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x0000, 0x0192, 0x0000, 0x0000, 0x00AB,
    0x00BB, 0x2026, 0x0020, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x0000,
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0x0000, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

/* Name offsets into PDFW_GLYPH_NAME_POOL, 0 for an empty code. */
static const uint16_t macroman_glyphs[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 8847, 6453, 8356, 7595,
    6090, 8114, 5009, 8455, 7932, 8014, 5292, 8219, 5806, 6932, 8122, 8831,
    9551, 7734, 9159, 8961, 6642, 6576, 8791, 8703, 6269, 7501, 5786, 8693,
    7282, 6398, 6795, 8302, 5324, 1, 225, 250, 369, 464, 662, 671,
    753, 838, 1020, 1041, 1069, 1139, 1170, 1228, 1475, 1495, 1504, 1563,
    1998, 2070, 2273, 2282, 2327, 2339, 2411, 5467, 5336, 5521, 5269, 9297,
    6779, 2462, 5334, 5612, 5944, 6206, 6521, 6701, 6874, 6969, 7193, 7207,
    7241, 7384, 7460, 7606, 7920, 8300, 8467, 8628, 8901, 9224, 9425, 9427,
    9477, 9482, 9524, 5369, 5346, 5416, 5281, 0, 94, 171, 283, 466,
    1206, 1296, 2127, 2464, 4971, 2478, 2506, 5327, 5091, 5649, 6208, 6262,
    6229, 6241, 6971, 7007, 6985, 6997, 7585, 7608, 7654, 7622, 7634, 7913,
    9226, 9262, 9240, 9252, 5946, 5995, 5689, 8869, 8685, 5605, 7922, 6759,
    8542, 5862, 9078, 2490, 6016, 0, 3, 1418, 0, 8224, 0, 0,
    9513, 7421, 0, 0, 0, 0, 0, 7848, 7860, 0, 2516, 7884,
    8311, 6470, 7324, 0, 6635, 0, 0, 6816, 6830, 6325, 8847, 119,
    206, 1456, 1230, 7644, 6358, 6342, 8378, 8391, 8405, 8429, 6067, 0,
    9503, 2372, 6686, 5901, 6845, 6859, 6541, 6632, 5953, 8129, 8440, 8365,
    8188, 48, 499, 22, 528, 564, 843, 869, 898, 943, 1241, 1267,
    0, 1333, 2072, 2098, 2152, 6170, 5770, 9056, 7386, 5579, 6147, 8598,
    5681, 6919, 7647, 5621,
};

const pdfw_encoding PDFW_ENCODING_MACROMAN = {
    "macroman", "MacRomanEncoding", macroman_unicode, macroman_glyphs, {}
};

static const uint16_t ebcdic_unicode[256] = {
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0020, 0x0020, 0x00E2, 0x00E4, 0x00E0, 0x00E1, 0x00E3, 0x00E5,
    0x00E7, 0x00F1, 0x00A2, 0x002E, 0x003C, 0x0028, 0x002B, 0x007C,
    0x0026, 0x00E9, 0x00EA, 0x00EB, 0x00E8, 0x00ED, 0x00EE, 0x00EF,
    0x00EC, 0x00DF, 0x0021, 0x0024, 0x002A, 0x0029, 0x003B, 0x005E,
    0x2212, 0x002F, 0x00C2, 0x00C4, 0x00C0, 0x00C1, 0x00C3, 0x00C5,
    0x00C7, 0x00D1, 0x00A6, 0x002C, 0x0025, 0x005F, 0x003E, 0x003F,
    0x00F8, 0x00C9, 0x00CA, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF,
    0x00CC, 0x0060, 0x003A, 0x0023, 0x0040, 0x0027, 0x003D, 0x0022,
    0x00D8, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x00AB, 0x00BB, 0x00F0, 0x00FD, 0x00FE, 0x00B1,
    0x00B0, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070,
    0x0071, 0x0072, 0x00AA, 0x00BA, 0x00E6, 0x00B8, 0x00C6, 0x00A4,
    0x03BC, 0x007E, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078,
    0x0079, 0x007A, 0x00A1, 0x00BF, 0x00D0, 0x005B, 0x00DE, 0x00AE,
    0x00AC, 0x00A3, 0x00A5, 0x02D9, 0x00A9, 0x00A7, 0x00B6, 0x00BC,
    0x00BD, 0x00BE, 0x00DD, 0x00A8, 0x00AF, 0x005D, 0x00B4, 0x00D7,
    0x007B, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x002D, 0x00F4, 0x00F6, 0x00F2, 0x00F3, 0x00F5,
    0x007D, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050,
    0x0051, 0x0052, 0x00B9, 0x00FB, 0x00FC, 0x00F9, 0x00FA, 0x00FF,
    0x005C, 0x00F7, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058,
    0x0059, 0x005A, 0x00B2, 0x00D4, 0x00D6, 0x00D2, 0x00D3, 0x00D5,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x00B3, 0x00DB, 0x00DC, 0x00D9, 0x00DA, 0x0000,
};

/* Name offsets into PDFW_GLYPH_NAME_POOL, 0 for an empty code. */
static const uint16_t ebcdic_glyphs[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 8847, 8847, 2478, 2506, 4971, 2464, 5327, 5091,
    5649, 7585, 5689, 8122, 7282, 7932, 8219, 5346, 5009, 6208, 6229, 6241,
    6262, 6971, 6985, 6997, 7007, 6759, 6453, 6090, 5292, 8014, 8693, 5269,
    7398, 8831, 48, 94, 119, 22, 206, 171, 283, 1206, 5585, 5806,
    8114, 9297, 6795, 8302, 7884, 466, 499, 528, 564, 843, 869, 898,
    943, 6779, 5786, 7595, 5324, 8455, 6398, 8356, 1418, 2462, 5334, 5612,
    5944, 6206, 6521, 6701, 6874, 6969, 6816, 6830, 6449, 9484, 8955, 8224,
    5995, 7193, 7207, 7241, 7384, 7460, 7606, 7920, 8300, 8467, 7848, 7860,
    2516, 5681, 3, 5901, 7421, 5281, 8628, 8901, 9224, 9425, 9427, 9477,
    9482, 9524, 6470, 8311, 644, 5467, 2035, 8542, 7324, 8869, 9513, 6147,
    5862, 8685, 7922, 7805, 7773, 9008, 2341, 6016, 7386, 5521, 2490, 7424,
    5369, 1, 225, 250, 369, 464, 662, 671, 753, 838, 6932, 7622,
    7634, 7654, 7608, 7913, 5416, 1020, 1041, 1069, 1139, 1170, 1228, 1475,
    1495, 1504, 7816, 9240, 9252, 9262, 9226, 9503, 5336, 6067, 1563, 1998,
    2070, 2273, 2282, 2327, 2339, 2411, 9202, 1267, 1296, 1333, 1241, 1456,
    9551, 7734, 9159, 8961, 6642, 6576, 8791, 8703, 6269, 7501, 9042, 2098,
    2127, 2152, 2072, 0,
};

const pdfw_encoding PDFW_ENCODING_EBCDIC = {
    "ebcdic", nullptr, ebcdic_unicode, ebcdic_glyphs, {}
};

/* Widths in the order of PDFW_CORE14_FONTS: the text fonts laid out by
   winansi, Symbol and ZapfDingbats by their own codes; a code without a
   glyph takes the width of space. */
const int PDFW_CORE14_WIDTHS[PDFW_CORE14_FONT_COUNT][256] = {
    /* Courier-Bold */ {
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    },
    /* Courier-BoldOblique */ {
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    },
    /* Courier-Oblique */ {
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    },
    /* Courier */ {
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
        600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600, 600,
    },
    /* Helvetica-Bold */ {
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
        975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
        333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
        611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 350,
        556, 350, 278, 556, 500, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,
        350, 278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333, 944, 350, 500, 667,
        278, 333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333,
        400, 584, 333, 333, 333, 611, 556, 278, 333, 333, 365, 556, 834, 834, 834, 611,
        722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
        722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
        556, 556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278,
        611, 611, 611, 611, 611, 611, 611, 584, 611, 611, 611, 611, 611, 556, 611, 556,
    },
    /* Helvetica-BoldOblique */ {
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
        975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
        333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
        611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584, 350,
        556, 350, 278, 556, 500, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,
        350, 278, 278, 500, 500, 350, 556, 1000, 333, 1000, 556, 333, 944, 350, 500, 667,
        278, 333, 556, 556, 556, 556, 280, 556, 333, 737, 370, 556, 584, 333, 737, 333,
        400, 584, 333, 333, 333, 611, 556, 278, 333, 333, 365, 556, 834, 834, 834, 611,
        722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
        722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
        556, 556, 556, 556, 556, 556, 889, 556, 556, 556, 556, 556, 278, 278, 278, 278,
        611, 611, 611, 611, 611, 611, 611, 584, 611, 611, 611, 611, 611, 556, 611, 556,
    },
    /* Helvetica-Oblique */ {
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
        1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
        333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
        556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 350,
        556, 350, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,
        350, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 350, 500, 667,
        278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
        400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
        667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
        722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
        556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
    },
    /* Helvetica */ {
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
        1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
        667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
        333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
        556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 350,
        556, 350, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,
        350, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 350, 500, 667,
        278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
        400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
        667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
        722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
        556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
        556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
    },
    /* Symbol */ {
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 333, 713, 500, 549, 833, 778, 439, 333, 333, 500, 549, 250, 549, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 549, 549, 549, 444,
        549, 722, 667, 722, 612, 611, 763, 603, 722, 333, 631, 722, 686, 889, 722, 722,
        768, 741, 556, 592, 611, 690, 439, 768, 645, 795, 611, 333, 863, 333, 658, 500,
        500, 631, 549, 549, 494, 439, 521, 411, 603, 329, 603, 549, 549, 576, 521, 549,
        549, 521, 549, 603, 439, 576, 713, 686, 493, 686, 494, 480, 200, 480, 549, 250,
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        750, 620, 247, 549, 167, 713, 500, 753, 753, 753, 753, 1042, 987, 603, 987, 603,
        400, 549, 411, 549, 549, 713, 494, 460, 549, 549, 549, 549, 1000, 603, 1000, 658,
        823, 686, 795, 987, 768, 768, 823, 768, 768, 713, 713, 713, 713, 713, 713, 713,
        768, 713, 790, 790, 890, 823, 549, 250, 713, 603, 603, 1042, 987, 603, 987, 603,
        494, 329, 790, 790, 786, 713, 384, 384, 384, 384, 384, 384, 494, 494, 494, 494,
        250, 329, 274, 686, 686, 686, 384, 384, 384, 384, 384, 384, 494, 494, 494, 250,
    },
    /* Times-Bold */ {
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 333, 555, 500, 500, 1000, 833, 278, 333, 333, 500, 570, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
        930, 722, 667, 722, 722, 667, 611, 778, 778, 389, 500, 778, 667, 944, 722, 778,
        611, 778, 722, 556, 667, 722, 722, 1000, 722, 722, 667, 333, 278, 333, 581, 500,
        333, 500, 556, 444, 556, 444, 333, 500, 556, 278, 333, 556, 278, 833, 556, 500,
        556, 556, 444, 389, 333, 556, 500, 722, 500, 500, 444, 394, 220, 394, 520, 350,
        500, 350, 333, 500, 500, 1000, 500, 500, 333, 1000, 556, 333, 1000, 350, 667, 350,
        350, 333, 333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333, 722, 350, 444, 722,
        250, 333, 500, 500, 500, 500, 220, 500, 333, 747, 300, 500, 570, 333, 747, 333,
        400, 570, 300, 300, 333, 556, 540, 250, 333, 300, 330, 500, 750, 750, 750, 500,
        722, 722, 722, 722, 722, 722, 1000, 722, 667, 667, 667, 667, 389, 389, 389, 389,
        722, 722, 778, 778, 778, 778, 778, 570, 778, 722, 722, 722, 722, 722, 611, 556,
        500, 500, 500, 500, 500, 500, 722, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 556, 500, 500, 500, 500, 500, 570, 500, 556, 556, 556, 556, 500, 556, 500,
    },
    /* Times-BoldItalic */ {
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 389, 555, 500, 500, 833, 778, 278, 333, 333, 500, 570, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 570, 570, 570, 500,
        832, 667, 667, 667, 722, 667, 667, 722, 778, 389, 500, 667, 611, 889, 722, 722,
        611, 722, 667, 556, 611, 722, 667, 889, 667, 611, 611, 333, 278, 333, 570, 500,
        333, 500, 500, 444, 500, 444, 333, 500, 556, 278, 278, 500, 278, 778, 556, 500,
        500, 500, 389, 389, 278, 556, 444, 667, 500, 444, 389, 348, 220, 348, 570, 350,
        500, 350, 333, 500, 500, 1000, 500, 500, 333, 1000, 556, 333, 944, 350, 611, 350,
        350, 333, 333, 500, 500, 350, 500, 1000, 333, 1000, 389, 333, 722, 350, 389, 611,
        250, 389, 500, 500, 500, 500, 220, 500, 333, 747, 266, 500, 606, 333, 747, 333,
        400, 570, 300, 300, 333, 576, 500, 250, 333, 300, 300, 500, 750, 750, 750, 500,
        667, 667, 667, 667, 667, 667, 944, 667, 667, 667, 667, 667, 389, 389, 389, 389,
        722, 722, 722, 722, 722, 722, 722, 570, 722, 722, 722, 722, 722, 611, 611, 500,
        500, 500, 500, 500, 500, 500, 722, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 556, 500, 500, 500, 500, 500, 570, 500, 556, 556, 556, 556, 444, 500, 444,
    },
    /* Times-Italic */ {
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 333, 420, 500, 500, 833, 778, 214, 333, 333, 500, 675, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 333, 333, 675, 675, 675, 500,
        920, 611, 611, 667, 722, 611, 611, 722, 722, 333, 444, 667, 556, 833, 667, 722,
        611, 722, 611, 500, 556, 722, 611, 833, 611, 556, 556, 389, 278, 389, 422, 500,
        333, 500, 500, 444, 500, 444, 278, 500, 500, 278, 278, 444, 278, 722, 500, 500,
        500, 500, 389, 389, 278, 500, 444, 667, 444, 444, 389, 400, 275, 400, 541, 350,
        500, 350, 333, 500, 556, 889, 500, 500, 333, 1000, 500, 333, 944, 350, 556, 350,
        350, 333, 333, 556, 556, 350, 500, 889, 333, 980, 389, 333, 667, 350, 389, 556,
        250, 389, 500, 500, 500, 500, 275, 500, 333, 760, 276, 500, 675, 333, 760, 333,
        400, 675, 300, 300, 333, 500, 523, 250, 333, 300, 310, 500, 750, 750, 750, 500,
        611, 611, 611, 611, 611, 611, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
        722, 667, 722, 722, 722, 722, 722, 675, 722, 722, 722, 722, 722, 556, 611, 500,
        500, 500, 500, 500, 500, 500, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 500, 500, 500, 500, 500, 500, 675, 500, 500, 500, 500, 500, 444, 500, 444,
    },
    /* Times-Roman */ {
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250,
        250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278,
        500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444,
        921, 722, 667, 667, 722, 611, 556, 722, 722, 333, 389, 722, 611, 889, 722, 722,
        556, 722, 667, 556, 611, 722, 722, 944, 722, 722, 611, 333, 278, 333, 469, 500,
        333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500, 278, 778, 500, 500,
        500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541, 350,
        500, 350, 333, 500, 444, 1000, 500, 500, 333, 1000, 556, 333, 889, 350, 611, 350,
        350, 333, 333, 444, 444, 350, 500, 1000, 333, 980, 389, 333, 722, 350, 444, 722,
        250, 333, 500, 500, 500, 500, 200, 500, 333, 760, 276, 500, 564, 333, 760, 333,
        400, 564, 300, 300, 333, 500, 453, 250, 333, 300, 310, 500, 750, 750, 750, 444,
        722, 722, 722, 722, 722, 722, 889, 667, 611, 611, 611, 611, 333, 333, 333, 333,
        722, 722, 722, 722, 722, 722, 722, 564, 722, 722, 722, 722, 722, 722, 556, 500,
        444, 444, 444, 444, 444, 444, 667, 444, 444, 444, 444, 444, 278, 278, 278, 278,
        500, 500, 500, 500, 500, 500, 500, 564, 500, 500, 500, 500, 500, 500, 500, 500,
    },
    /* ZapfDingbats */ {
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 974, 961, 974, 980, 719, 789, 790, 791, 690, 960, 939, 549, 855, 911, 933,
        911, 945, 974, 755, 846, 762, 761, 571, 677, 763, 760, 759, 754, 494, 552, 537,
        577, 692, 786, 788, 788, 790, 793, 794, 816, 823, 789, 841, 823, 833, 816, 831,
        923, 744, 723, 749, 790, 792, 695, 776, 768, 792, 759, 707, 708, 682, 701, 826,
        815, 789, 789, 707, 687, 696, 689, 786, 787, 713, 791, 785, 791, 873, 761, 762,
        762, 759, 759, 892, 892, 788, 784, 438, 138, 277, 415, 392, 392, 668, 668, 278,
        390, 390, 317, 317, 276, 276, 509, 509, 410, 410, 234, 234, 334, 334, 278, 278,
        278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,
        278, 732, 544, 544, 910, 667, 760, 760, 776, 595, 694, 626, 788, 788, 788, 788,
        788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788,
        788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788, 788,
        788, 788, 788, 788, 894, 838, 1016, 458, 748, 924, 748, 918, 927, 928, 928, 834,
        873, 828, 924, 924, 917, 930, 931, 463, 883, 836, 836, 867, 867, 696, 696, 874,
        278, 874, 760, 946, 771, 865, 771, 888, 967, 888, 831, 873, 927, 970, 918, 278,
    },
};
