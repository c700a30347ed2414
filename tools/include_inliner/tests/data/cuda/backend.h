/* Stays out of the joined text when a keep pattern matches its include. */
int must_not_appear;
