int level6;
