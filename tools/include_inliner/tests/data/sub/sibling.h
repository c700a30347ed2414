/* Found beside sub/b.h, because the including file's folder is searched first. */
int sibling_value;
