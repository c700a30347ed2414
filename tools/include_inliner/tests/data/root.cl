// root of the fixture program
#include "a.h"
  #  include   "sub/b.h"
#include <system_header.h>
#include "cuda/backend.h"
/* a comment that mentions
#include "missing_in_comment.h"
   and ends here */ #include "common.h"
#if defined(NEVER)
#include "extra_only.h"
#endif
int root_end;
