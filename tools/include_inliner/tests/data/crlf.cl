int crlf;
	int tabbed;
int last_without_newline;