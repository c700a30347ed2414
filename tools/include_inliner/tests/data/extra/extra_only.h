/* Found through the -I folder and expanded even inside an inactive #if. */
int extra_value;
