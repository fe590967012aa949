/* Format names in transfers (see transfer_formats.h). */
#include "share/wire/transfer_formats.h"

#include "support/ascii_case.h"

const char *wire_type_name(const char *type_name)
{
    if (type_name != NULL && ascii_equal_nocase_text(type_name, "BITMAP"))
        return "DIB";
    return type_name;
}

int format_takes_memory_block(uint32_t number)
{
    switch (number) {
    case 0:
    case 2:    /* BITMAP */
    case 3:    /* METAFILE PICTURE */
    case 9:    /* PALETTE */
    case 14:   /* ENHANCED METAFILE */
    case 0x80: /* OWNER DISPLAY */
    case 0x82: /* PRIVATE BITMAP */
    case 0x83: /* PRIVATE METAFILE PICTURE */
    case 0x8E: /* PRIVATE ENHANCED METAFILE */
        return 0;
    default:
        return !(number >= 0x200 && number <= 0x3FF); /* private and GDI object ranges */
    }
}
