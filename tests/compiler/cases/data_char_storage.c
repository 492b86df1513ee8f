char buf[80];
