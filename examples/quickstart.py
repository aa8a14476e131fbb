import quor; print(quor.Name("eosio"))
